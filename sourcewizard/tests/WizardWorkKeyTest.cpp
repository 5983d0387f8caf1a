// Finish puts the new media sources in place of the stored ones in one store transaction: a
// move that fails after the old sources were deleted leaves the store as it was.
#include <string>

#include <gtest/gtest.h>

#include "WizardTestSupport.h"
#include "platform/registry/Registry.h"
#include "sourcewizard/WizardWorkKey.h"

namespace {

using namespace wizardtest;

void SetText(const std::string& path, const char* name, const std::string& text) {
  using namespace platform;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
  RegSetValue(key, name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
}

TEST(WizardWorkKey, CommitReplacesTheMediaSourcesAndKeepsTheRest) {
  const std::string config = kInstanceKey;
  SetText(config, "Installed Dir", "/opt/tamrel");
  SetText(config + "\\MediaSource1", "CaptureDevice", "12. Screen Capture Device");
  SetText(config + "\\MediaSource2", "CaptureDevice", "21. DirectShow Device:Old Camera");
  SetText(config + "\\MediaSourceX", "Kept", "not a media source");
  CWizardWorkKey work(config);
  ASSERT_TRUE(work.Begin());
  SetText(std::string(kWizardWorkKey) + "\\MediaSource1", "CaptureDevice", "21. DirectShow Device:New Camera");

  ASSERT_EQ(work.Commit(), platform::ERROR_SUCCESS);
  EXPECT_FALSE(work.Active());
  EXPECT_EQ(Text(config + "\\MediaSource1", "CaptureDevice"), "21. DirectShow Device:New Camera");
  EXPECT_EQ(Text(config + "\\MediaSource2", "CaptureDevice"), "<none>");
  EXPECT_EQ(Text(config + "\\MediaSourceX", "Kept"), "not a media source");
  EXPECT_EQ(Text(config, "Installed Dir"), "/opt/tamrel");
  EXPECT_EQ(DumpTree(kWizardWorkKey), "<none>");
}

TEST(WizardWorkKey, AMoveThatFailsAfterTheDeletesChangesNothing) {
  // A configuration key inside the work key: the old sources are deleted, then the store
  // refuses the move of a key into itself.
  const std::string config = std::string(kWizardWorkKey) + "\\Nested";
  CWizardWorkKey work(config);
  ASSERT_TRUE(work.Begin());
  SetText(config + "\\MediaSource1", "CaptureDevice", "12. Screen Capture Device");
  SetText(config + "\\MediaSource1\\Source0", "Title", "Desktop");
  SetText(kWizardWorkKey, "swVersion", "1.00");
  const std::string before = DumpTree(kWizardWorkKey);

  EXPECT_NE(work.Commit(), platform::ERROR_SUCCESS);
  EXPECT_TRUE(work.Active());
  EXPECT_EQ(DumpTree(kWizardWorkKey), before);
  EXPECT_EQ(Text(config + "\\MediaSource1\\Source0", "Title"), "Desktop");
}

}  // namespace

// The main window's publishing on a real console model: the IP notifier started at start-up
// with the window on its command line and told to quit when automatic updates are turned off,
// and Update IP Address with no host name stored.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/RegKeyTree.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"
#include "publishing/dialogs/HostNameDlg.h"

namespace {

namespace fs = std::filesystem;

using consoletest::kRoot;

class PublishLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    ASSERT_NO_FATAL_FAILURE(consoletest::OpenFreshStore(store, kRoot, m_install));
    store.SetString("Dynamic DNS", "Dynamic Host", "1");
    // The notifier: a stand-in that writes its arguments.
    fs::create_directories(m_install / "programs");
    fs::create_symlink(tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh", m_install / "programs/ipnotify");
    ::setenv("ARGV_RECORD", m_record.c_str(), 1);
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return platform::IDOK;
    });
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  fs::path m_install = tamrel::testing::MakeTempDir("inst");
  fs::path m_record = tamrel::testing::MakeTempDir("rec") / "ipnotify.argv";
  CRegKeyTree store;
  std::vector<std::string> boxes;
};

TEST_F(PublishLinkTest, NotifierRunsFromTheStartAndUpdateIpAddressNeedsAHostName) {
  ManagerHost host;
  ModelLink link(store, m_install.string(), host);
  CManagerDlg window(host, link, store);
  ASSERT_TRUE(window.Create());
  ASSERT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(m_record); }, 30000));
  char expected[32];
  std::snprintf(expected, sizeof expected, "CP:0x%08x", static_cast<unsigned>(window.GetSafeHwnd()));
  EXPECT_EQ(tamrel::testing::ReadFile(m_record), std::string(expected) + '\0');

  // Automatic updates off: "Dynamic Host" follows; no notifier is known, so none is told.
  fs::remove(m_record);
  EXPECT_TRUE(link.ApplyDynamicHost(false));
  EXPECT_EQ(store.GetStringDefault("Dynamic DNS", "Dynamic Host", ""), "0");
  // On again: started again.
  EXPECT_TRUE(link.ApplyDynamicHost(true));
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(m_record); }, 30000));
  EXPECT_EQ(store.GetStringDefault("Dynamic DNS", "Dynamic Host", ""), "1");

  boxes.clear();
  EXPECT_TRUE(link.HandleCommand(32814));
  EXPECT_EQ(boxes, std::vector<std::string>{kNoHostNameText});
  window.DestroyWindow();
}

}  // namespace

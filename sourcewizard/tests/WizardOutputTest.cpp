// What the wizard writes is what the capture process reads: tmvidcap, started for a media source
// the wizard saved as the main program starts it, opens its test device and announces itself.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TestSupport.h"
#include "WizardTestSupport.h"
#include "common/ProductRegistry.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "platform/process/CommandLine.h"
#include "platform/process/Process.h"

namespace {

using namespace wizardtest;
namespace fs = std::filesystem;

TEST(WizardOutput, TheCaptureProcessStartsOnASourceTheWizardSaved) {
  platform::uitest::Qt();
  SetMachine("USB Camera?sizes=320x240", "");
  // The installation: the build folder holds programs/ (tmvidcap finds its instance there) and
  // this test's folder.
  ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Installed Dir", fs::canonical(tamrel::testing::BinaryDir()).c_str()));
  ASSERT_TRUE(SetProductKey(kInstanceKey));
  StoreScreenAndCamera();
  ASSERT_EQ(Text(std::string(kInstanceKey) + "\\MediaSource2", "CaptureDevice"), "21. DirectShow Device:USB Camera");

  std::vector<platform::MSG> identified;
  const platform::HWND main = platform::CreateWindow("TamrelTestMain", "Tamrel test", [&](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
    if (m == WM_TAMREL_IDENTIFY.Get()) identified.push_back({h, m, w, l, 0, {}});
    return platform::LRESULT{0};
  });
  ASSERT_NE(main, 0u);
  CServerLink link;
  ASSERT_EQ(link.Open(main, 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  const std::string program = (tamrel::testing::BinaryDir() / "programs" / "tmvidcap").string();
  auto capture = tamrel::testing::SpawnProgram(platform::SplitCommandLine(BuildCaptureCommandLine(program, 2, main)),
                                               {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=escape"});
  const bool announced = tamrel::testing::PumpUntil([&] { return !identified.empty(); }, 30000);
  ASSERT_TRUE(announced);
  EXPECT_EQ(identified[0].wParam, MakeIdentifyWord(ModuleKind::VideoCapture, 21));
  capture.Kill();
  link.Close();
  platform::DestroyWindow(main);
}

}  // namespace

// The suite's own programs, running as they do before an installation: the motion detector, the
// web server supervisor and a capture process are asked over the bus by the real prepkit and
// end; prepkit says whom it asked.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TestSupport.h"
#include "common/ExitCodes.h"
#include "common/ProductRegistry.h"
#include "common/ServerLink.h"
#include "common/SuiteCommandLine.h"
#include "common/SuiteMessages.h"
#include "mediasource/CaptureDeviceText.h"
#include "mediasource/MediaSourceTree.h"
#include "platform/bus/Bus.h"
#include "platform/process/CommandLine.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::BinaryDir;
using tamrel::testing::SpawnProgram;

constexpr char kInstance[] = "Software\\Quorvex, Inc.\\Tamrel\\3.5";
const std::vector<std::string> kChildEnv = {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=escape",
                                            "TAMREL_TEST_VIDEO_DEVICES=USB Camera"};

// Media source 1 on the test camera, as the wizard saves it.
void MakeCameraSource() {
  CMediaSourceTree tree;
  tree.Settings().SetBaseKey(kInstance);
  tree.Load();
  MediaSourceRecord* source = tree.NewMediaSource();
  ASSERT_NE(source, nullptr);
  const std::string device = "21. DirectShow Device:USB Camera";
  source->CaptureDevice = device;
  SourceRecord* input = tree.NewInput();
  input->Title = "Video A";
  ASSERT_EQ(tree.InsertInput(input, 1), 1);
  InitPrivateStruct(source->PrivateStruct, kDShowPrivate.type, kDShowPrivate.subtype);
  ASSERT_EQ(tree.SaveMediaSource(), 1);
}

TEST(SuitePrograms, TheRunningProgramsOfTheSuiteAreAskedAndEnd) {
  // The installation: its folder (no web server program in it, so none is started), and the
  // build folder where the programs run from.
  const fs::path install = tamrel::testing::MakeTempDir("install");
  for (const char* folder : {"programs/conf", "programs/templates", "logs", "users", "webcast", "temp"}) fs::create_directories(install / folder);
  ASSERT_TRUE(WriteProductStringCreate(kInstance, "Installed Dir", install.c_str()));
  ASSERT_TRUE(WriteProductStringCreate(kInstance, "Debug Dir", fs::canonical(BinaryDir()).c_str()));
  MakeCameraSource();

  // A main window that is not the main program's (a program of the suite that prepkit does not
  // know as the main program), whose link keeps the capture process running.
  std::vector<platform::HWND> announced;
  const platform::HWND main = platform::CreateWindow("TamrelTestMain", "Tamrel test", [&](platform::HWND, platform::UINT m, platform::WPARAM, platform::LPARAM l) {
    if (m == WM_TAMREL_IDENTIFY.Get()) announced.push_back(static_cast<platform::HWND>(l));
    return platform::LRESULT{0};
  });
  CServerLink link;
  ASSERT_EQ(link.Open(main, 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  const fs::path programs = BinaryDir() / "programs";
  auto capture = SpawnProgram(platform::SplitCommandLine(BuildCaptureCommandLine((programs / "tmvidcap").string(), 1, main)), kChildEnv);
  ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return !announced.empty(); }, 30000));
  auto detector = SpawnProgram({(programs / "QuorMotDet").string(), "CP:0x00000000"}, kChildEnv);
  auto server = SpawnProgram({(programs / "QuorvexServer").string(), "CP:0x00000000"}, kChildEnv);
  ASSERT_TRUE(tamrel::testing::WaitUntil([] {
    return platform::FindWindow(nullptr, "Tamrel Motion Detection") && platform::FindWindow(nullptr, "Quorvex Server");
  }, 30000));

  const fs::path out = tamrel::testing::MakeTempDir("out") / "stdout";
  auto prepkit = SpawnProgram({"/bin/sh", "-c", "exec \"$0\" \"$1\" > \"$2\"", (programs / "prepkit").string(),
                               (install / "check").string(), out.string()},
                              {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=6", "TAMREL_TEST_VIDEO_DEVICES=USB Camera"});
  const int status = prepkit.Wait(120000);
  const std::string report = tamrel::testing::ReadFile(out);
  EXPECT_EQ(detector.Wait(30000), 0) << report;
  EXPECT_EQ(server.Wait(30000), 0) << report;
  EXPECT_GE(capture.Wait(30000), 0) << report;
  EXPECT_NE(report.find("prepkit: asked \"Quorvex Server\" to stop the web server and end\n"), std::string::npos) << report;
  EXPECT_NE(report.find("prepkit: asked \"Tamrel Motion Detection\" to quit\n"), std::string::npos) << report;
  EXPECT_NE(report.find("prepkit: asked \"tmVidcap - "), std::string::npos) << report;
  EXPECT_EQ(report.find("did not close"), std::string::npos) << report;
  link.Close();
  platform::DestroyWindow(main);
  const bool mixers = report.find("prepkit: audio mixer: ") != std::string::npos;
  EXPECT_EQ(status, ExitCodes::Encode(ExitCodes::Program::prepkit, mixers ? 3 : 1)) << report;
}

}  // namespace

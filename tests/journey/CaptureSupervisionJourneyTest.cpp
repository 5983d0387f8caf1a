// The console's watch over the capture programs it starts, as a user meets it: a capture program
// killed under a webcasting screen is noticed (its window dropped, the source no longer shown
// webcasting, the pages rewritten) and the next Start Webcast starts a new one that gives
// frames; Start Webcast rewrites the index pages; the shut-down lets every capture program
// finish its own exit; programs that are not installed do not interrupt the start-up.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "Journey.h"
#include "common/FrameSource.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;

constexpr platform::UINT kStartStopWebcast = 32848;  // the tray menu's and the panel's switch
constexpr char kNoCamera[] = "No camera is being webcast at the moment.";

// The key of the first input tamrel shows webcasting (GET_PARAM(12)); 0 when none.
platform::DWORD WebcastInput(const Journey& suite) {
  platform::DWORD_PTR reply = 0;
  if (!platform::SendMessageTimeout(suite.Console(), WM_TAMREL_GET_PARAM, kParamMarkedInput, 0,
                                    platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 2000, &reply))
    return 0xFFFFFFFF;
  return static_cast<platform::DWORD>(reply);
}

// A frame of the screen's input from the capture program that now holds the device's window.
bool FrameFrom(platform::HWND capture) {
  CFrameSource source(Journey::kScreenDevice);
  if (!source.Start(1)) return false;
  source.SetCaptureWindow(capture);
  const auto consumer = source.AddConsumer(0);
  FrameImage frame;
  const bool given = WaitUntil(
      [&] { return source.GetFrame(consumer.id, frame, CFrameSource::kAnyRecentFrameMs) == CFrameSource::kFrameGiven; },
      Journey::kWaitMs);
  source.RemoveConsumer(consumer.id);
  source.Stop();
  return given && frame && frame->Width() > 0;
}

class CaptureSupervisionJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(suite.Install()) << suite.Error();
    suite.AddScreenSource();
    // Not the first start: nothing webcasts until the user starts it.
    suite.Store().SetDword("Manager", "Setup", 1);
  }

  std::string Index() const { return ReadFile(suite.InstallFolder() / "webcast" / "index.html"); }

  Journey suite;
};

TEST_F(CaptureSupervisionJourney, AKilledCaptureProgramIsNoticedAndStartWebcastStartsANewOne) {
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  platform::HWND first = 0;
  ASSERT_TRUE(WaitUntil([&] { return (first = suite.CaptureWindow(Journey::kScreenDevice)) != 0; }, Journey::kWaitMs))
      << suite.Log();
  ASSERT_EQ(suite.ProcessesNamed("tmvidcap").size(), 1u);
  EXPECT_NE(Index().find(kNoCamera), std::string::npos);

  // Start Webcast: the screen webcasts and the index says so.
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return Index().find(kNoCamera) == std::string::npos; }, Journey::kWaitMs))
      << "Start Webcast left the index saying no camera is webcast";
  suite.Screenshot("webcasting");

  const pid_t killed = suite.ProcessesNamed("tmvidcap").at(0).pid;
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  const auto at = std::chrono::steady_clock::now();
  const bool noticed = WaitUntil(
      [&] { return suite.CaptureWindow(Journey::kScreenDevice) == 0 && WebcastInput(suite) == 0; }, Journey::kWaitMs);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at);
  std::printf("kill -9 of tmvidcap noticed after %lld ms\n", static_cast<long long>(took.count()));
  suite.Screenshot("after-kill");
  ASSERT_TRUE(noticed) << "the console kept the dead capture window or the webcasting caption";
  EXPECT_LT(took.count(), 5000);
  EXPECT_TRUE(WaitUntil([&] { return Index().find(kNoCamera) != std::string::npos; }, Journey::kWaitMs));

  // The next Start Webcast starts a new capture program, which gives frames.
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kStartStopWebcast, 0));
  platform::HWND second = 0;
  ASSERT_TRUE(WaitUntil([&] { return (second = suite.CaptureWindow(Journey::kScreenDevice)) != 0; }, Journey::kWaitMs))
      << suite.Log();
  EXPECT_NE(second, first);
  ASSERT_EQ(suite.ProcessesNamed("tmvidcap").size(), 1u);
  EXPECT_NE(suite.ProcessesNamed("tmvidcap").at(0).pid, killed);
  EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs));
  EXPECT_TRUE(FrameFrom(second));
  suite.Screenshot("restarted");

  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST_F(CaptureSupervisionJourney, TheShutDownLetsTheCaptureProgramFinishItsOwnExit) {
  // A program that finishes its exit takes its files off the bus; one ended by force leaves them.
  const fs::path bus = tamrel::testing::TempRoot() / "run" / "bus";
  const auto busFiles = [&] {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(bus, error)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".ep") || name.ends_with(".live")) names.insert(name);
    }
    return names;
  };
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_EQ(suite.ProcessesNamed("tmvidcap").size(), 1u);
  const std::set<std::string> before = busFiles();  // ... of the suite and of this test
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  std::set<std::string> left = busFiles();
  std::erase_if(left, [&](const std::string& name) { return !before.contains(name); });
  // Only this test's own files stay (it is still on the bus).
  const int own = static_cast<int>(std::count_if(left.begin(), left.end(), [](const std::string& n) { return n.ends_with(".live"); }));
  EXPECT_EQ(own, 1) << "files left on the bus by programs that were ended before they finished their exit";
}

TEST_F(CaptureSupervisionJourney, AResponseEditorLeftOpenEndsWithTheSuite) {
  // However the console ends: an orderly Exit, or killed.
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "tamrel killed" : "orderly exit");
    ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
    suite.Store().SetString("Response\\5", "Description", "Ring");
    // The editor as the detector's response page opens it.
    tamrel::testing::Process editor =
        tamrel::testing::SpawnProgram({(suite.Programs() / "QuorResp").string(), "5"}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(WaitUntil([&] { return !suite.ProcessesNamed("QuorResp").empty(); }, Journey::kWaitMs));
    // Its window is up before the suite ends.
    ASSERT_TRUE(WaitUntil([&] {
      bool shown = false;
      platform::EnumWindows([&](platform::HWND hwnd) -> platform::BOOL {
        platform::DWORD owner = 0;
        platform::GetWindowThreadProcessId(hwnd, &owner);
        if (static_cast<pid_t>(owner) == editor.Pid()) shown = true;
        return !shown;
      });
      return shown;
    }, Journey::kWaitMs));
    suite.Screenshot("editor-open");
    if (killed) {
      suite.Tamrel().Kill(SIGKILL);
      suite.WaitTamrel(Journey::kWaitMs);
    } else {
      EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
    }
    EXPECT_NE(editor.Wait(10000), -1) << "the response editor outlived the suite";
    suite.KillAll();
  }
}

TEST_F(CaptureSupervisionJourney, ProgramsThatAreNotInstalledDoNotInterruptTheStartUp) {
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  EXPECT_TRUE(suite.Boxes().empty()) << suite.Log();
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();

  // Without the capture program, the user's Start Webcast names the video capture, once.
  fs::remove(suite.Programs() / "tmvidcap");
  fs::remove(suite.InstallFolder() / "webcast" / "index.html");
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  // The index is written once the start-up is through.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(suite.InstallFolder() / "webcast" / "index.html"); }, Journey::kWaitMs));
  EXPECT_TRUE(suite.Boxes().empty()) << suite.Log();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kStartStopWebcast, 0));
  }
  ASSERT_TRUE(WaitUntil([&] { return !suite.Boxes().empty(); }, Journey::kWaitMs));
  suite.Screenshot("no-capture-program");
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  const auto boxes = suite.Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front(), "Start Module Error: Unable to start Video Webcasting");
  EXPECT_EQ(std::count(boxes.begin(), boxes.end(), boxes.front()), 1);
}

}  // namespace

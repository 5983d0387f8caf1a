// The console's watch over the capture programs it starts, as a user meets it: a capture program
// killed under a webcasting screen is noticed (its window dropped, the source no longer shown
// webcasting, the pages rewritten) and the next Start Webcast starts a new one that gives
// frames; Start Webcast rewrites the index pages; the shut-down lets every capture program
// finish its own exit; programs that are not installed do not interrupt the start-up. The
// console and the pages show what runs: the webcast panel after the webcast's end, a killed
// detector's profiles, the first start without the audio program, the pages while a message of
// the webcast switch waits.
#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "common/FrameSource.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WebcastInput;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;

constexpr platform::UINT kStartSelected = 32784;      // Start and Stop of the selected item's menu
constexpr platform::UINT kStopSelected = 32785;
constexpr char kNoCamera[] = "No camera is being webcast at the moment.";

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

  // The index page as it is now; empty before it is first written.
  std::string Index() const {
    const fs::path page = suite.InstallFolder() / "webcast" / "index.html";
    return fs::exists(page) ? ReadFile(page) : std::string();
  }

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
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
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
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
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

// The console's own window and the parts of it a user reads.
struct ConsoleParts {
  tamrel::testing::ScreenRect window;
  // The text of the Start/Stop Webcast panel, right of its picture.
  std::vector<long> Caption(const Journey& suite) const { return suite.PixelsIn(window.x + 432, window.y + 37, 92, 17); }
};

ConsoleParts FindConsole(const Journey& suite) {
  ConsoleParts parts;
  parts.window = suite.Geometry(suite.WaitXWindow("^Tamrel$"));
  // The pointer away from the panels: a panel under it shows its hover face.
  suite.Xdo("mousemove --sync 1270 790");
  return parts;
}

TEST_F(CaptureSupervisionJourney, TheWebcastPanelReadsStartWebcastOnceTheWebcastEndsWhileAProfileRuns) {
  // The screen webcasts; the camera does not, but its profile runs on.
  ASSERT_TRUE(suite.AddCameraSource(2, "Porch")) << suite.Error();
  suite.AddAutostartProfile("Porch watch", Journey::kCameraDevice);
  const std::uint8_t autostarts[] = {8, 1, 0, 0, 0, 3, 1, 0, Journey::kScreenDevice, 0};  // the profile, the screen
  suite.Store().SetBinary("Manager", "Autostarts", autostarts, sizeof autostarts);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1 && WebcastInput(suite) != 0; },
                        Journey::kWaitMs))
      << suite.Log();
  const ConsoleParts console = FindConsole(suite);
  // The panel turns to Stop Webcast once the webcast runs: its text when it has come to rest.
  const std::vector<long> stopCaption = tamrel::testing::Settled([&] { return console.Caption(suite); }, 2000);
  suite.Screenshot("webcasting");

  // The screen's capture program is killed: nothing webcasts, and the panel offers the start.
  platform::DWORD screen = 0;
  platform::GetWindowThreadProcessId(suite.CaptureWindow(Journey::kScreenDevice), &screen);
  ASSERT_NE(screen, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(screen), SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return WebcastInput(suite) == 0; }, Journey::kWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return console.Caption(suite) != stopCaption; }, tamrel::testing::ScaledMs(3000)))
      << "the panel still reads Stop Webcast with nothing webcasting";
  suite.Screenshot("after-kill");
  EXPECT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u);

  // Start Webcast starts every source, and the panel says so.
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0 && console.Caption(suite) == stopCaption; }, Journey::kWaitMs));
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST_F(CaptureSupervisionJourney, AKilledDetectorShowsItsProfileStoppedAndStartStartsItAgain) {
  // A camera with a still picture: its profile runs and sees no motion, so its mark holds still.
  ASSERT_TRUE(suite.AddCameraSource(2, "Porch")) << suite.Error();
  suite.AddAutostartProfile("Porch watch", Journey::kCameraDevice);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs)) << suite.Log();
  const ConsoleParts console = FindConsole(suite);
  // The profile's row under Porch, the first source: its picture, and a click on its text
  // selects it.
  const auto mark = [&] { return suite.PixelsIn(console.window.x + 58, console.window.y + 52, 16, 16); };
  suite.Xdo("mousemove --sync " + std::to_string(console.window.x + 94) + " " + std::to_string(console.window.y + 59) +
            " click 1 mousemove --sync 1270 790");
  // The row selected and its running mark drawn, once it has come to rest.
  const std::vector<long> running = tamrel::testing::Settled(mark, 2000);
  suite.Screenshot("running");

  // Stopped from the console, the profile shows the stopped mark; Start runs it again.
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kStopSelected, 0));
  ASSERT_TRUE(WaitUntil([&] { return mark() != running; }, Journey::kWaitMs));
  const std::vector<long> stopped = tamrel::testing::Settled(mark, 1000);
  suite.Screenshot("stopped");
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kStartSelected, 0));
  ASSERT_TRUE(WaitUntil([&] { return mark() == running && suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs))
      << suite.Log();

  // Killed, the detector is noticed: its profile shows the stopped mark, and Start starts a new
  // detector that runs it.
  const pid_t killed = suite.ProcessesNamed("QuorMotDet").at(0).pid;
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").empty(); }, Journey::kWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return mark() == stopped; }, tamrel::testing::ScaledMs(15000)))
      << "the profile of the killed detector is still shown running";
  suite.Screenshot("after-kill");
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kStartSelected, 0));
  EXPECT_TRUE(WaitUntil([&] {
    const auto detectors = suite.ProcessesNamed("QuorMotDet");
    return detectors.size() == 1 && detectors[0].pid != killed && mark() == running;
  }, Journey::kWaitMs)) << suite.Log();
  suite.Screenshot("restarted");
  EXPECT_TRUE(suite.Boxes().empty()) << suite.Log();
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST_F(CaptureSupervisionJourney, TheFirstStartWithoutTheAudioProgramOffersNoAudioWebcast) {
  ASSERT_FALSE(fs::exists(suite.Programs() / "sndrec"));
  suite.Store().SetDword("Manager", "Setup", 0);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  // The first start switches the screen's webcast on and writes the index.
  ASSERT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0 && Index().find("</html>") != std::string::npos &&
                                     Index().find(kNoCamera) == std::string::npos; },
                        Journey::kWaitMs))
      << suite.Log();
  ASSERT_TRUE(suite.WaitConsoleShown());
  suite.Screenshot("first-start");
  const std::string index = Index();
  EXPECT_EQ(index.find("Listen to the audio webcast"), std::string::npos);
  EXPECT_EQ(index.find("QuorvexAVideo"), std::string::npos) << "a camera cell uses the audio applet";
  EXPECT_EQ(index.find("av.html"), std::string::npos) << "a camera cell links to its audio page";
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST_F(CaptureSupervisionJourney, ThePagesSayWhatWebcastsWhileTheSwitchsMessageWaits) {
  // Boxes wait for the user here: the switch's box about the audio program that is not installed
  // (the start-up's warning about going online and the host name were answered before).
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  suite.Store().SetString("Dynamic DNS", "Host Name", "_none");
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER="})) << suite.Error();
  const bool started = suite.WaitConsoleShown() &&
                       WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs);
  suite.Screenshot("started");
  ASSERT_TRUE(started) << suite.Log();
  ASSERT_NE(Index().find(kNoCamera), std::string::npos);
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  unsigned long box = 0;
  ASSERT_TRUE(WaitUntil([&] { return (box = suite.XWindow("^Start Module Error$")) != 0; }, Journey::kWaitMs)) << suite.Log();
  suite.Screenshot("box");
  EXPECT_NE(WebcastInput(suite), 0u);
  EXPECT_EQ(Index().find(kNoCamera), std::string::npos) << "the index says nothing webcasts while the box waits";
  // Its OK button, at the bottom right.
  const tamrel::testing::ScreenRect r = suite.Geometry(box);
  suite.Xdo("mousemove --sync " + std::to_string(r.x + r.w - 50) + " " + std::to_string(r.y + r.h - 22) + " click 1");
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Start Module Error$") == 0; }, Journey::kWaitMs));
  EXPECT_EQ(Index().find(kNoCamera), std::string::npos);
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
    // The detector's pages open once the start-up is through, the capture started: only then
    // does the main program name its window to the other programs, and the editor watch it.
    ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
    suite.Store().SetString("Response\\5", "Description", "Ring");
    // The editor as the detector's response page opens it.
    tamrel::testing::Process editor =
        tamrel::testing::SpawnProgram({(suite.Programs() / "QuorResp").string(), "5"}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_TRUE(WaitUntil([&] { return !suite.ProcessesNamed("QuorResp").empty(); }, Journey::kWaitMs));
    // Its window is up before the suite ends.
    ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::WindowOfProcess(editor.Pid()) != 0; }, Journey::kWaitMs));
    suite.Screenshot("editor-open");
    if (killed) {
      suite.Tamrel().Kill(SIGKILL);
      suite.WaitTamrel(Journey::kWaitMs);
    } else {
      EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
    }
    // Its window closes with the suite; its process ends after it (a sanitizer build's check of
    // the heap at the end takes its time on a loaded machine).
    const pid_t editorPid = editor.Pid();
    EXPECT_TRUE(WaitUntil([&] { return tamrel::testing::WindowOfProcess(editorPid) == 0; }, ScaledMs(10000)))
        << "the response editor outlived the suite";
    EXPECT_NE(editor.Wait(Journey::kWaitMs), -1) << "the response editor's process outlived the suite";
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
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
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

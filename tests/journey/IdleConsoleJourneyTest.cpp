// A console left alone with a camera whose motion profile runs: the thread that watches the
// detector program sleeps until the program ends (no polling while it runs), and still lets go of
// it when the detector is asked to stop from the console. The detector's window, shown as the
// module tile's start shows it, paints the camera's picture. A report of the state the profile
// already has wakes the console once and sets nothing going.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Journey.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The times a thread of `pid` named `name` went to sleep (its voluntary switches: a preemption
// on a busy machine does not count); -1 when none has it.
long long WakesOfThread(pid_t pid, const std::string& name) {
  std::error_code ignored;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    if (ReadText(task.path() / "comm") != name + "\n") continue;
    std::istringstream status(ReadText(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atoll(line.c_str() + line.find(':') + 1);
    }
    return -1;
  }
  return -1;
}

// The console with the camera and its autostarting profile, once the detector runs.
class IdleConsoleJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(suite.Install()) << suite.Error();
    ASSERT_TRUE(suite.AddCameraSource(1, "Porch")) << suite.Error();
    suite.AddAutostartProfile("Porch watch", Journey::kCameraDevice);
    ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
    // The start-up starts the detector and waits for its window; the window shown is its last
    // step. Until then the console paints nothing and runs no timer, and all of it comes after.
    ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
    ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs)) << suite.Log();
  }
  Journey suite;
};

TEST_F(IdleConsoleJourney, TheDetectorsWatcherSleepsWhileItRunsAndLetsGoWhenItIsStopped) {
  const pid_t detector = suite.ProcessesNamed("QuorMotDet")[0].pid;
  ASSERT_TRUE(WaitUntil([&] { return WakesOfThread(suite.TamrelPid(), "module-watcher") >= 0; }, Journey::kWaitMs));

  // Two seconds with the detector running: a watcher that polled would have woken 20 times. A
  // watcher that has just begun may still go to sleep for the first time in the span.
  const long long before = WakesOfThread(suite.TamrelPid(), "module-watcher");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_LE(WakesOfThread(suite.TamrelPid(), "module-watcher") - before, 1);
  EXPECT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u);

  // Shown as the tile's start shows a running detector, its window paints the camera. The
  // process runs before its window is made (a slow machine, a sanitizer's build).
  platform::HWND window = 0;
  ASSERT_TRUE(WaitUntil([&] { return (window = tamrel::testing::WindowOfProcess(detector)) != 0; }, Journey::kWaitMs))
      << "the detector made no window";
  platform::PostMessage(window, WM_TAMREL_WAKE, 0, 0);
  // The camera's smooth colour pattern, not the dialog's own few colours around a placeholder.
  EXPECT_TRUE(WaitUntil([&] { return suite.ColoursOfWindow("Motion Detection - Porch watch") > 2000u; }, Journey::kWaitMs))
      << suite.ColoursOfWindow("Motion Detection - Porch watch") << " colours";
  EXPECT_FALSE(suite.Screenshot("detector-shown").empty());

  // Exit: the watcher is woken by the console's stop and by the detector's end; nothing is left.
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// The detector repeats a profile's state (its first evaluation after the start, its answer to a
// new main program's ping): a report that changes nothing starts no status animation and paints
// nothing, so the console's thread wakes once for it and its X connection not at all.
TEST_F(IdleConsoleJourney, AReportOfTheStateAProfileHasSetsNothingGoing) {
  // The camera shows a still picture: once started, the profile stays running, and the
  // animation its start set going has stopped.
  const pid_t console = suite.TamrelPid();
  const auto report = [&] {
    platform::PostMessage(suite.Console(), WM_TAMREL_SET_STATUS, MakeStatusWord(StatusState::Running, StatusKind::MotionProfile), 1);
  };
  report();
  // Once the start's animation and paints are over, the X connection is quiet.
  const long long xcb = tamrel::testing::Settled([&] { return WakesOfThread(console, "QXcbEventQueue"); }, 1500);

  constexpr int kReports = 8;
  const long long wakes = WakesOfThread(console, "tamrel");
  for (int i = 0; i < kReports; ++i) {
    report();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past an animation step
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // One wake a report, and a few besides: the scheduler's tick (every 5 s) and the detector's own
  // reports; an animation set going by each report would add a step after each.
  EXPECT_LE(WakesOfThread(console, "tamrel") - wakes, kReports + 3);
  // Its X connection stays quiet; one switch is allowed for the ThreadSanitizer build, whose own
  // locks can put the thread to sleep once.
  EXPECT_LE(WakesOfThread(console, "QXcbEventQueue") - xcb, 1);
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace

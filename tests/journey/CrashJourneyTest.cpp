// The suite when something ends the hard way: tamrel killed, the web server supervisor or
// Apache's main process killed, the X server gone, a detector started before the console. After
// each, nothing of the suite may be left running without the console, and the next start must
// serve frames and pages as a clean start does.
#include <csignal>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"
#include "common/FrameSource.h"
#include "common/InstallPaths.h"
#include "platform/bus/Bus.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

constexpr int kTenSeconds = 10000;

std::string Left(const Journey& suite) {
  std::string left;
  for (const auto& p : suite.Processes()) left += " " + p.name + "(" + std::to_string(p.pid) + ")";
  return left.empty() ? " nothing" : left;
}

// One frame of input 0 of `device`, fetched as the console's frame sources fetch it, from the
// capture window the console has recorded for the device.
bool GetsAFrame(const Journey& suite, int device) {
  const platform::HWND window = suite.CaptureWindow(device);
  if (window == 0 || !platform::IsWindow(window)) return false;
  CFrameSource source(device);
  if (!source.Start(1)) return false;
  source.SetCaptureWindow(window);
  const auto added = source.AddConsumer(0);
  bool got = false;
  for (int i = 0; i < 10 && added.Added() && !got; ++i) {
    FrameImage frame;
    got = source.GetFrame(added.id, frame, CFrameSource::kAnyRecentFrameMs) == CFrameSource::kFrameGiven;
    if (got) {
      source.ReleaseFrame(added.id);
    } else {
      ::usleep(200 * 1000);
    }
  }
  if (added.Added()) source.RemoveConsumer(added.id);
  source.Stop();
  return got;
}

// Every source gets frames and the web server serves the index, within `timeoutMs`.
void ExpectServing(const Journey& suite, int port, int timeoutMs, const std::string& when) {
  for (int device : {Journey::kScreenDevice, Journey::kCameraDevice}) {
    EXPECT_TRUE(WaitUntil([&] { return GetsAFrame(suite, device); }, timeoutMs))
        << when << ": no frame of device " << device << "\n" << suite.Log();
  }
  EXPECT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/").status == 200; }, timeoutMs))
      << when << ": the index is not served\n" << suite.Log();
}

void KillConsole(Journey& suite) {
  suite.Tamrel().Kill(SIGKILL);
  suite.WaitTamrel(kTenSeconds);
}

void KillOne(const Journey& suite, const std::string& name) {
  for (const auto& p : suite.ProcessesNamed(name)) {
    // The main process of Apache is the one its supervisor started, not a worker.
    if (name == "apache2" && !suite.ProcessesNamed("QuorvexServer").empty() &&
        p.parent != suite.ProcessesNamed("QuorvexServer").front().pid)
      continue;
    ::kill(p.pid, SIGKILL);
  }
}

class CrashJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(suite.Install()) << suite.Error();
    port = suite.UseWebServer();
    ASSERT_NE(port, 0);
    suite.AddScreenSource();
    ASSERT_TRUE(suite.AddCameraSource(2, "Porch")) << suite.Error();
  }

  Journey suite;
  int port = 0;
};

// The middle of the picture of the camera's Local Display (Journey::OpenCameraViewAtStart).
constexpr int kCameraViewCentreX = 1064;
constexpr int kCameraViewCentreY = 224;

TEST_F(CrashJourney, AKilledConsoleTakesItsProgramsAlongAndARestartServesEverySource) {
  suite.OpenCameraViewAtStart(2);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ExpectServing(suite, port, Journey::kWaitMs, "first start");
  ASSERT_FALSE(suite.ProcessesNamed("apache2").empty());

  // kill -9: within 10 s nothing of the suite runs any more.
  KillConsole(suite);
  EXPECT_TRUE(suite.WaitNoProcesses(kTenSeconds)) << "10 s after kill -9 of tamrel:" << Left(suite);
  suite.KillAll();

  // kill -9 and a start at once, while what the dead console started is still ending: the new
  // console serves every source and the pages as after a clean start.
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ExpectServing(suite, port, Journey::kWaitMs, "second start");
  KillConsole(suite);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ExpectServing(suite, port, kTenSeconds, "start right after kill -9");
  // The reopened Local Display shows the camera's picture, not the black of a view without frames.
  EXPECT_TRUE(WaitUntil([&] {
    const long colour = suite.PixelAt(kCameraViewCentreX, kCameraViewCentreY);
    return colour > 0;
  }, kTenSeconds)) << "the camera's view stays black";
  EXPECT_FALSE(suite.Screenshot("restarted").empty());
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

TEST_F(CrashJourney, TheWebServerEndsWithWhatRunsItAndTheNextStartServes) {
  // Each round kills one link of the chain that runs the server, checks that no Apache of the
  // installation is left, then ends the suite and starts it again.
  for (const std::string victim : {"QuorvexServer", "apache2", "QuorvexServer"}) {
    SCOPED_TRACE(victim);
    ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
    ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/").status == 200; }, Journey::kWaitMs))
        << suite.Log();
    KillOne(suite, victim);
    EXPECT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("apache2").empty(); }, kTenSeconds))
        << "after kill -9 of " << victim << ":" << Left(suite);
    EXPECT_NE(tamrel::testing::HttpGet(port, "/").status, 200) << "the old server still serves";
    EXPECT_TRUE(suite.Quit()) << suite.Error();
    suite.KillAll();
  }

  // A pid file left by a server that died, naming a process that runs (its number reused): the
  // next server starts all the same.
  const std::string pidFile = (suite.InstallFolder() / "logs" / "tmserver_httpd.pid").string();
  tamrel::testing::WriteFile(pidFile, std::to_string(::getpid()) + "\n");
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  EXPECT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/").status == 200; }, Journey::kWaitMs))
      << suite.Log();
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

TEST_F(CrashJourney, ADetectorStartedBeforeTheConsoleIsAdoptedAndEndsWithIt) {
  tamrel::testing::Process detector = tamrel::testing::SpawnProgram(
      {(suite.Programs() / "QuorMotDet").string()},
      {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + suite.Display(), "TAMREL_MESSAGEBOX_ANSWER=escape"});
  ASSERT_TRUE(WaitUntil([&] { return !suite.ProcessesNamed("QuorMotDet").empty(); }, Journey::kWaitMs));
  // Its window is up before the console starts.
  ASSERT_TRUE(WaitUntil([&] {
    bool found = false;
    platform::EnumWindows([&](platform::HWND window) {
      platform::DWORD owner = 0;
      platform::GetWindowThreadProcessId(window, &owner);
      found = found || static_cast<pid_t>(owner) == detector.Pid();
      return TRUE;
    });
    return found;
  }, Journey::kWaitMs));
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ExpectServing(suite, port, Journey::kWaitMs, "start");
  for (const auto& box : suite.Boxes()) EXPECT_EQ(box.find("Motion Detection"), std::string::npos) << box;
  EXPECT_EQ(suite.ProcessesNamed("QuorMotDet").size(), 1u);

  // Adopted, it follows the console: a kill -9 of the console ends it too.
  KillConsole(suite);
  EXPECT_EQ(detector.Wait(kTenSeconds), 0) << Left(suite);
  EXPECT_TRUE(suite.WaitNoProcesses(kTenSeconds)) << Left(suite);
}

TEST_F(CrashJourney, TheEndOfTheDisplayEndsTheSuiteWithoutACrash) {
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ExpectServing(suite, port, Journey::kWaitMs, "start");
  suite.StopDisplay();
  EXPECT_EQ(suite.WaitTamrel(Journey::kWaitMs), 0) << suite.Log();
  EXPECT_TRUE(suite.WaitNoProcesses(kTenSeconds)) << Left(suite);
}

}  // namespace

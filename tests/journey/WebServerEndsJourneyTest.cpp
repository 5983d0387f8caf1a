// Every way the web server ends, as a new user meets it: each end is told once, whenever it
// comes; the Web Services page, open or not, offers the start once nothing serves and starts it
// again; "Start Webcast" with no web server starts one (or says that none runs); and what the
// user chose to webcast outlives the server's end and the console's.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"
#include "common/JpegImage.h"
#include "console/app/WebServerWatch.h"
#include "platform/bus/Bus.h"
#include "platform/imaging/Image.h"
#include "platform/ui/UiConstants.h"

namespace server_ends_journey {

using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::ScreenRect;
using tamrel::testing::WaitUntil;
using tamrel::testing::WebcastInput;

constexpr platform::WPARAM kConfigure = 32840;
constexpr char kStopped[] =
    "Tamrel Error: The web server has stopped. The web pages are not served until it is started again.";
constexpr char kNotStarted[] = "ERROR!: The web server could not be started.";
// The Configure sheet's Web Services tab, that page's start/stop button and its "Configure Web
// Server" button (left, top in the sheet).
constexpr ScreenRect kWebServicesTab{135, 24, 0, 0};
constexpr ScreenRect kStartStopButton{86, 73, 0, 0};
constexpr ScreenRect kStartStopArea{14, 60, 152, 26};
constexpr ScreenRect kConfigureArea{166, 60, 156, 26};

bool Serving(int port) { return tamrel::testing::HttpGet(port, "/", {}, 2000).status == 200; }

// The boxes that tell of the web server's end, from the `from`th box of the journey's log on.
int EndBoxes(const Journey& suite, std::size_t from = 0) {
  const std::vector<std::string> boxes = suite.Boxes();
  int count = 0;
  for (std::size_t i = from; i < boxes.size(); ++i) count += boxes[i] == kStopped || boxes[i] == kNotStarted ? 1 : 0;
  return count;
}

std::string PidFile(const Journey& suite) { return (suite.InstallFolder() / "logs" / "tmserver_httpd.pid").string(); }

// The suite, configured (not its first start), with its web server on. `from`: the count of the
// boxes before it (the journeys of one test share a log).
void StartSuite(Journey& suite, int* port, std::size_t* from) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  *from = suite.Boxes().size();
  *port = suite.UseWebServer();
  ASSERT_NE(*port, 0);
  suite.AddScreenSource();
  suite.Store().SetDword("Manager", "Setup", 1);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());
}

// The width of the picture a viewer gets of the screen input: 640 while it webcasts, the
// no-picture image's otherwise; 0 when none came.
int ViewerPictureWidth(int port) {
  const tamrel::testing::HttpReply reply = tamrel::testing::HttpGet(port, "/cgi/nph-still.exe?-dev+12+-vid+0", {}, 5000);
  if (reply.status != 200) return 0;
  platform::Image picture;
  if (DecodeJpegToImage(reply.body.data(), reply.body.size(), &picture, 0, 0) == 0) return 0;
  return picture.Width();
}

// The Configure sheet open on its Web Services page: the sheet's place.
ScreenRect OpenWebServicesPage(Journey& suite) {
  EXPECT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kConfigure, 0));
  unsigned long sheet = 0;
  EXPECT_TRUE(WaitUntil([&] { return (sheet = suite.XWindow("^Tamrel Settings$")) != 0; }, Journey::kWaitMs));
  const ScreenRect at = tamrel::testing::Settled([&] { return suite.Geometry(sheet); });
  suite.Xdo("mousemove --sync " + std::to_string(at.x + kWebServicesTab.x) + " " + std::to_string(at.y + kWebServicesTab.y) +
            " click 1");
  suite.Xdo("mousemove --sync 1270 790");  // no button under the pointer shows its hover face
  tamrel::testing::Settled([&] { return suite.PixelsIn(at.x, at.y, at.w, at.h); });
  return at;
}

std::vector<long> Area(const Journey& suite, const ScreenRect& at, const ScreenRect& area) {
  return suite.PixelsIn(at.x + area.x, at.y + area.y, area.w, area.h);
}

void CloseSheet(Journey& suite) {
  const platform::HWND settings = platform::FindWindow(nullptr, "Tamrel Settings");
  ASSERT_NE(settings, 0u);
  ASSERT_TRUE(platform::PostMessage(settings, platform::WM_COMMAND, platform::IDCANCEL, 0));
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Tamrel Settings$") == 0; }, Journey::kWaitMs));
}

// A web server killed in its first seconds, when neither the supervisor's check of a failed start
// nor the console's look at a settled server saw it: the user is told once, and no supervisor
// lives on without its server.
TEST(WebServerEndsJourney, AServerKilledInItsFirstSecondsIsToldOnce) {
  for (const long atMs : {1500L, 3000L, 4500L}) {
    SCOPED_TRACE(std::to_string(atMs) + " ms");
    Journey suite;
    int port = 0;
    std::size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(StartSuite(suite, &port, &from));
    const std::string pidFile = PidFile(suite);
    ASSERT_TRUE(WaitUntil([&] { return PidFileProcessAgeMs(pidFile) >= atMs; }, Journey::kWaitMs)) << suite.Log();
    const pid_t server = std::stoi(tamrel::testing::ReadFile(pidFile));
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    EXPECT_TRUE(WaitUntil([&] { return EndBoxes(suite, from) > 0; }, Journey::kWaitMs)) << "nobody told the end";
    EXPECT_FALSE(WaitUntil([&] { return EndBoxes(suite, from) > 1; }, ScaledMs(12000))) << testing::PrintToString(suite.Boxes());
    if (atMs > 2000) {
      const std::vector<std::string> boxes = suite.Boxes();
      for (std::size_t i = from; i < boxes.size(); ++i) EXPECT_NE(boxes[i], kNotStarted) << "it had served";
    }
    EXPECT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorvexServer").empty(); }, Journey::kWaitMs))
        << "a supervisor without its server runs on";
    EXPECT_FALSE(Serving(port));
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
    EXPECT_EQ(EndBoxes(suite, from), 1) << testing::PrintToString(suite.Boxes());
  }
}

// The Web Services page open while the server ends, each way it can: the page offers the start
// and no configuration of a server that is gone once nothing serves, and its start serves again,
// the page then offering the stop as before; the end is told once.
TEST(WebServerEndsJourney, TheOpenWebServicesPageFollowsTheServersEnd) {
  struct Case {
    const char* ended;  // whose process
    int signal;
  };
  for (const Case c : {Case{"apache2", SIGKILL}, Case{"apache2", SIGTERM}, Case{"QuorvexServer", SIGKILL},
                       Case{"QuorvexServer", SIGTERM}}) {
    SCOPED_TRACE(std::string(c.ended) + " " + std::to_string(c.signal));
    Journey suite;
    int port = 0;
    std::size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(StartSuite(suite, &port, &from));
    ASSERT_TRUE(WaitUntil([&] { return Serving(port); }, Journey::kWaitMs)) << suite.Log();
    const ScreenRect at = OpenWebServicesPage(suite);
    const std::vector<long> stopOffered = Area(suite, at, kStartStopArea);
    const std::vector<long> configureOffered = Area(suite, at, kConfigureArea);
    suite.Screenshot("page-while-serving");
    const pid_t server = std::stoi(tamrel::testing::ReadFile(PidFile(suite)));
    const pid_t ended = std::string(c.ended) == "apache2" ? server : suite.ProcessesNamed(c.ended).at(0).pid;
    ASSERT_EQ(::kill(ended, c.signal), 0);
    ASSERT_TRUE(WaitUntil([&] { return !Serving(port); }, Journey::kWaitMs));
    EXPECT_TRUE(WaitUntil([&] {
      return Area(suite, at, kStartStopArea) != stopOffered && Area(suite, at, kConfigureArea) != configureOffered;
    }, ScaledMs(15000))) << "the page still offers the stop and the configuration";
    const std::vector<long> startOffered = tamrel::testing::Settled([&] { return Area(suite, at, kStartStopArea); });
    suite.Screenshot("page-after-end");
    // Told once (a supervisor asked to end by SIGTERM ends in order), before the user starts
    // the server again.
    const int told = std::string(c.ended) == "apache2" || c.signal == SIGKILL ? 1 : 0;
    EXPECT_TRUE(WaitUntil([&] { return EndBoxes(suite, from) == told; }, Journey::kWaitMs)) << testing::PrintToString(suite.Boxes());
    // The page's start, which serves again and offers the stop and the configuration again.
    suite.Xdo("mousemove --sync " + std::to_string(at.x + kStartStopButton.x) + " " +
              std::to_string(at.y + kStartStopButton.y) + " click 1 mousemove --sync 1270 790");
    EXPECT_TRUE(WaitUntil([&] { return Serving(port); }, Journey::kWaitMs)) << "the page's start serves nothing";
    EXPECT_TRUE(WaitUntil([&] {
      return Area(suite, at, kStartStopArea) != startOffered && Area(suite, at, kConfigureArea) == configureOffered;
    }, Journey::kWaitMs)) << "the page does not offer the stop of the server it started";
    suite.Screenshot("page-after-start");
    ASSERT_NO_FATAL_FAILURE(CloseSheet(suite));
    EXPECT_TRUE(Serving(port));
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
    EXPECT_EQ(EndBoxes(suite, from), told) << testing::PrintToString(suite.Boxes());
  }
}

// A listening socket on the port of 127.0.0.1, as another program holds it; -1 when it cannot.
int HoldPort(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Over the connections of a server that just ended, as a server's socket binds.
  const int on = 1;
  if (fd >= 0) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// A web server whose port another program holds cannot start: the user is told once, no
// supervisor lives on without its server, and the screen the user webcasts is not shown
// webcasting while nothing is served; once the port is free, the server started from the Web
// Services page webcasts it again.
TEST(WebServerEndsJourney, AServerThatCannotStartIsToldOnceAndStartsOnceThePortIsFree) {
  Journey suite;
  int port = 0;
  std::size_t from = 0;
  ASSERT_NO_FATAL_FAILURE(StartSuite(suite, &port, &from));
  ASSERT_TRUE(WaitUntil([&] { return Serving(port) && suite.CaptureWindow(Journey::kScreenDevice) != 0; },
                        Journey::kWaitMs));
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
  ASSERT_TRUE(WaitUntil([&] { return ViewerPictureWidth(port) == 640; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();

  const int held = HoldPort(port);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  EXPECT_TRUE(WaitUntil([&] { return EndBoxes(suite, from) == 1; }, Journey::kWaitMs)) << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorvexServer").empty(); }, Journey::kWaitMs))
      << "a supervisor without its server runs on";
  ASSERT_TRUE(suite.WaitConsoleShown());
  EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) == 0; }, Journey::kWaitMs)) << "webcasting with nothing served";
  ::close(held);
  const ScreenRect at = OpenWebServicesPage(suite);
  suite.Xdo("mousemove --sync " + std::to_string(at.x + kStartStopButton.x) + " " +
            std::to_string(at.y + kStartStopButton.y) + " click 1 mousemove --sync 1270 790");
  EXPECT_TRUE(WaitUntil([&] { return Serving(port) && ViewerPictureWidth(port) == 640; }, Journey::kWaitMs))
      << "the viewers do not get the camera again\n" << suite.Log();
  ASSERT_NO_FATAL_FAILURE(CloseSheet(suite));
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  const std::vector<std::string> boxes = suite.Boxes();
  EXPECT_EQ(EndBoxes(suite, from), 1) << testing::PrintToString(boxes);
  EXPECT_NE(std::find(boxes.begin() + static_cast<long>(from), boxes.end(), kNotStarted), boxes.end());
}

// "Start Webcast" while no web server runs. One that ended (the supervisor killed) is started
// again, and a viewer gets the live picture; with "Run web server when Tamrel starts" off the
// user runs without it: the start says, once, that nothing is served.
TEST(WebServerEndsJourney, StartWebcastWithNoWebServerStartsItOrSaysItDoesNotRun) {
  constexpr char kNotRunning[] =
      "Tamrel: The web server does not run, so nobody can watch the webcast. It can be started on the Web "
      "Services page of Configure.";
  for (const bool turnedOff : {true, false}) {
    SCOPED_TRACE(turnedOff ? "Use TWS off" : "server killed");
    Journey suite;
    ASSERT_TRUE(suite.Install()) << suite.Error();
    const std::size_t from = suite.Boxes().size();
    const int port = suite.UseWebServer();
    ASSERT_NE(port, 0);
    suite.AddScreenSource();
    suite.Store().SetDword("Manager", "Setup", 1);
    if (turnedOff) suite.Store().SetDword(nullptr, "Use TWS", 0);
    ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
    ASSERT_TRUE(suite.WaitConsoleShown());
    ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs));
    if (!turnedOff) {
      ASSERT_TRUE(WaitUntil([&] { return PidFileProcessAgeMs(PidFile(suite)) > 0; }, Journey::kWaitMs));
      ASSERT_EQ(::kill(suite.ProcessesNamed("QuorvexServer").at(0).pid, SIGKILL), 0);
      ASSERT_TRUE(WaitUntil([&] { return EndBoxes(suite, from) == 1; }, Journey::kWaitMs)) << suite.Log();
    }
    ASSERT_FALSE(Serving(port));
    const auto notRunning = [&] {
      const std::vector<std::string> boxes = suite.Boxes();
      return std::count(boxes.begin() + static_cast<long>(from), boxes.end(), kNotRunning);
    };
    const auto press = [&] {
      ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
    };
    press();
    EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs));
    if (turnedOff) {
      EXPECT_TRUE(WaitUntil([&] { return notRunning() == 1; }, Journey::kWaitMs)) << testing::PrintToString(suite.Boxes());
      // Stop and start again: said once a run.
      press();
      EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) == 0; }, Journey::kWaitMs));
      press();
      EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs));
      EXPECT_FALSE(WaitUntil([&] { return notRunning() > 1; }, ScaledMs(3000)));
      EXPECT_FALSE(Serving(port)) << "started a web server the user turned off";
    } else {
      EXPECT_TRUE(WaitUntil([&] { return Serving(port) && ViewerPictureWidth(port) == 640; }, Journey::kWaitMs))
          << "webcasting with nothing served\n" << suite.Log();
      EXPECT_EQ(notRunning(), 0);
    }
    EXPECT_EQ(EndBoxes(suite, from), turnedOff ? 0 : 1) << testing::PrintToString(suite.Boxes());
    for (const std::string& box : suite.Boxes()) EXPECT_EQ(box.find("Unable to start Tamrel web server"), std::string::npos);
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  }
}

// What the user webcasts is theirs: the server's end switches webcasting off, yet the next start
// of the suite (after a quit, or after tamrel was killed) webcasts it again, and so does the
// server started again from the Web Services page; tamrel killed alone loses nothing either.
TEST(WebServerEndsJourney, AServerThatEndsLosesNoWebcastSetting) {
  enum class Then { Quit, KillTamrel, StartFromPage };
  struct Case {
    bool killServer;
    Then then;
  };
  for (const Case c : {Case{true, Then::Quit}, Case{true, Then::KillTamrel}, Case{true, Then::StartFromPage},
                       Case{false, Then::KillTamrel}}) {
    SCOPED_TRACE(std::to_string(c.killServer) + " " + std::to_string(static_cast<int>(c.then)));
    Journey suite;
    int port = 0;
    std::size_t from = 0;
    ASSERT_NO_FATAL_FAILURE(StartSuite(suite, &port, &from));
    ASSERT_TRUE(WaitUntil([&] { return Serving(port) && suite.CaptureWindow(Journey::kScreenDevice) != 0; },
                          Journey::kWaitMs));
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, Journey::kStartStopWebcast, 0));
    ASSERT_TRUE(WaitUntil([&] { return ViewerPictureWidth(port) == 640; }, Journey::kWaitMs)) << suite.Log();
    if (c.killServer) {
      ASSERT_EQ(::kill(std::stoi(tamrel::testing::ReadFile(PidFile(suite))), SIGKILL), 0);
      ASSERT_TRUE(WaitUntil([&] { return EndBoxes(suite, from) == 1; }, Journey::kWaitMs)) << suite.Log();
      EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) == 0; }, Journey::kWaitMs)) << "webcasting with no server";
    }
    if (c.then == Then::StartFromPage) {
      const ScreenRect at = OpenWebServicesPage(suite);
      suite.Xdo("mousemove --sync " + std::to_string(at.x + kStartStopButton.x) + " " +
                std::to_string(at.y + kStartStopButton.y) + " click 1 mousemove --sync 1270 790");
      EXPECT_TRUE(WaitUntil([&] { return Serving(port); }, Journey::kWaitMs)) << suite.Log();
      ASSERT_NO_FATAL_FAILURE(CloseSheet(suite));
    } else {
      if (c.then == Then::Quit) {
        ASSERT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
      } else {
        ASSERT_EQ(::kill(suite.TamrelPid(), SIGKILL), 0);
        suite.WaitTamrel(Journey::kWaitMs);
        ASSERT_TRUE(suite.WaitNoProcesses(Journey::kWaitMs)) << "the suite outlived tamrel";
      }
      ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
    }
    EXPECT_TRUE(WaitUntil([&] { return Serving(port) && ViewerPictureWidth(port) == 640; }, Journey::kWaitMs))
        << "the viewers do not get the camera again\n" << suite.Log();
    EXPECT_NE(WebcastInput(suite), 0u);
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  }
}

}  // namespace server_ends_journey

// The console shows what runs and ends only when asked, as a new user meets it: a web server
// that ends switches webcasting off, and after a killed supervisor or server the Web Services
// page starts the server again; Escape in the main window and its menus ends nothing; turning on
// "Automatically update DNS entry" without the IP notifier says so and stores it off; a capture
// program that dies under a console started in the tray leaves its schedules in charge.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"
#include "console/schedule/ScheduleRules.h"
#include "platform/bus/Bus.h"
#include "platform/ui/UiConstants.h"
#include "sourcetree/ScheduleItem.h"

// A namespace of its own: the journeys are compiled together, each with helpers of its names.
namespace shown_journey {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;
using tamrel::testing::WebcastInput;

constexpr platform::WPARAM kChangeHostName = 32815;  // the Configure sheet on its Dynamic DNS page
constexpr platform::WPARAM kRestore = 32782;
constexpr platform::WPARAM kConfigure = 32840;
constexpr char kStoppedBox[] =
    "Tamrel Error: The web server has stopped. The web pages are not served until it is started again.";
// The texts of the source tree's rows that name the screen input and its two jobs, right of
// their pictures (left, top in the main window; each to the tree's right edge).
constexpr int kTreeRight = 377;
constexpr int kRowHeight = 17;
constexpr tamrel::testing::ScreenRect kInputAndJobRows[] = {{57, 32, 0, 0}, {77, 50, 0, 0}, {77, 86, 0, 0}};
// The check box of "Automatically update DNS entry" in the Configure sheet's Dynamic DNS page.
constexpr tamrel::testing::ScreenRect kAutoUpdateBox{20, 46, 0, 0};
// The Configure sheet's Web Services tab, and that page's "Start web server now" button.
constexpr tamrel::testing::ScreenRect kWebServicesTab{135, 24, 0, 0};
constexpr tamrel::testing::ScreenRect kStartStopButton{86, 73, 0, 0};

void Command(const Journey& suite, platform::WPARAM id) {
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, id, 0));
}

int CountBoxes(const Journey& suite, const std::string& box) {
  int count = 0;
  for (const std::string& shown : suite.Boxes()) count += shown == box ? 1 : 0;
  return count;
}

bool Serving(int port) { return tamrel::testing::HttpGet(port, "/", {}, 2000).status == 200; }

// Keys to a window that has the keyboard, as a user types them.
void Keys(const Journey& suite, unsigned long window, const std::string& keys) {
  suite.Xdo("windowfocus --sync " + std::to_string(window) + " key --delay 80 " + keys);
}

// How many windows of tamrel's are on the screen now.
std::size_t VisibleWindows(const Journey& suite) {
  const std::string ids = suite.Xdo("search --onlyvisible --pid " + std::to_string(suite.TamrelPid()) + " ''");
  return static_cast<std::size_t>(std::count(ids.begin(), ids.end(), '\n'));
}

// The text of the main window's Start/Stop Webcast panel, right of its picture.
std::vector<long> WebcastCaption(const Journey& suite, unsigned long console) {
  const tamrel::testing::ScreenRect window = suite.Geometry(console);
  return suite.PixelsIn(window.x + 432, window.y + 37, 92, 17);
}

// The suite with its web server serving and the screen webcasting, started by the user.
void StartWebcasting(Journey& suite, int* port, std::vector<long>* startCaption = nullptr) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  *port = suite.UseWebServer();
  ASSERT_NE(*port, 0);
  suite.AddScreenSource();
  suite.Store().SetDword("Manager", "Setup", 1);  // not the first start: nothing webcasts by itself
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());
  ASSERT_TRUE(WaitUntil([&] { return Serving(*port) && suite.XWindow("^Tamrel$") != 0; }, Journey::kWaitMs)) << suite.Log();
  const unsigned long console = suite.WaitXWindow("^Tamrel$");
  suite.Xdo("mousemove --sync 1270 790");  // a panel under the pointer shows its hover face
  if (startCaption) *startCaption = tamrel::testing::Settled([&] { return WebcastCaption(suite, console); }, 1000);
  Command(suite, Journey::kStartStopWebcast);
  ASSERT_TRUE(WaitUntil([&] { return WebcastInput(suite) != 0; }, Journey::kWaitMs)) << suite.Log();
}

// Configure, its Web Services page, and a click on the page's start/stop button; the sheet stays
// open (closed with CloseConfigure).
void PressStartStopOnWebServicesPage(Journey& suite) {
  Command(suite, kConfigure);
  unsigned long sheet = 0;
  ASSERT_TRUE(WaitUntil([&] { return (sheet = suite.XWindow("^Tamrel Settings$")) != 0; }, Journey::kWaitMs));
  const tamrel::testing::ScreenRect at = tamrel::testing::Settled([&] { return suite.Geometry(sheet); });
  const auto click = [&](const tamrel::testing::ScreenRect& point) {
    suite.Xdo("mousemove --sync " + std::to_string(at.x + point.x) + " " + std::to_string(at.y + point.y) + " click 1");
  };
  click(kWebServicesTab);
  tamrel::testing::Settled([&] { return suite.PixelsIn(at.x, at.y, at.w, at.h); });
  suite.Screenshot("web-services-page");
  click(kStartStopButton);
}

// Cancel of the Configure sheet: what its pages started or stopped stays so.
void CloseConfigure(Journey& suite) {
  const platform::HWND settings = platform::FindWindow(nullptr, "Tamrel Settings");
  ASSERT_NE(settings, 0u);
  ASSERT_TRUE(platform::PostMessage(settings, platform::WM_COMMAND, platform::IDCANCEL, 0));
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Tamrel Settings$") == 0; }, Journey::kWaitMs));
}

// The supervisor ends in order (as the Web Services page's stop asks it, or on SIGTERM): nothing
// is served, so nothing webcasts, and the panel offers the start again.
TEST(ShownAsItIsJourney, AWebServerThatEndsInOrderSwitchesWebcastingOff) {
  for (const bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "Stop web server now" : "SIGTERM");
    Journey suite;
    int port = 0;
    std::vector<long> startCaption;
    ASSERT_NO_FATAL_FAILURE(StartWebcasting(suite, &port, &startCaption));
    const unsigned long console = suite.WaitXWindow("^Tamrel$");
    ASSERT_TRUE(WaitUntil([&] { return WebcastCaption(suite, console) != startCaption; }, Journey::kWaitMs));
    if (asked) {
      ASSERT_NO_FATAL_FAILURE(PressStartStopOnWebServicesPage(suite));
    } else {
      ASSERT_EQ(::kill(suite.ProcessesNamed("QuorvexServer").at(0).pid, SIGTERM), 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorvexServer").empty() && !Serving(port); }, Journey::kWaitMs));
    if (asked) {
      ASSERT_NO_FATAL_FAILURE(CloseConfigure(suite));
    }
    EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) == 0; }, Journey::kWaitMs))
        << "still webcasting with no web server";
    EXPECT_TRUE(WaitUntil([&] { return WebcastCaption(suite, console) == startCaption; }, Journey::kWaitMs))
        << "the panel still reads Stop Webcast";
    suite.Screenshot(asked ? "after-stop" : "after-sigterm");
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  }
}

// The web server ends as it did in the field: its supervisor, or the server itself, is killed.
// Once the user is told, nothing webcasts, no supervisor is held (one left without its server
// ends), and the Configure sheet's Web Services page offers the start, which serves again.
TEST(ShownAsItIsJourney, AfterAKilledWebServerTheWebServicesPageStartsItAgain) {
  for (const std::string killed : {"QuorvexServer", "apache2"}) {
    SCOPED_TRACE(killed);
    Journey suite;
    int port = 0;
    ASSERT_NO_FATAL_FAILURE(StartWebcasting(suite, &port));
    const int before = CountBoxes(suite, kStoppedBox);
    const pid_t server = std::stoi(tamrel::testing::ReadFile(suite.InstallFolder() / "logs" / "tmserver_httpd.pid"));
    ASSERT_EQ(::kill(killed == "apache2" ? server : suite.ProcessesNamed(killed).at(0).pid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return CountBoxes(suite, kStoppedBox) > before; }, Journey::kWaitMs)) << suite.Log();
    EXPECT_TRUE(WaitUntil([&] { return WebcastInput(suite) == 0; }, Journey::kWaitMs)) << "still webcasting";
    EXPECT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorvexServer").empty(); }, Journey::kWaitMs))
        << "a supervisor without its server runs on";

    ASSERT_NO_FATAL_FAILURE(PressStartStopOnWebServicesPage(suite));
    EXPECT_TRUE(WaitUntil([&] { return Serving(port); }, Journey::kWaitMs)) << "the page did not start the web server";
    suite.Screenshot("started-from-page");
    ASSERT_NO_FATAL_FAILURE(CloseConfigure(suite));
    EXPECT_TRUE(Serving(port)) << "Cancel stopped the web server";
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  }
}

// Escape, alone or after it closed the item menu, ends nothing, also with the shut-down's
// question turned off ("Do not show this message again"); the window takes keys on.
TEST(ShownAsItIsJourney, EscapeInTheMainWindowAndItsMenusEndsNothing) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  suite.Store().SetDword("Manager", "NoWarnShutdown", 1);
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());
  unsigned long console = 0;
  ASSERT_TRUE(WaitUntil([&] { return (console = suite.XWindow("^Tamrel$")) != 0; }, Journey::kWaitMs));
  const auto ended = [&] { return suite.Tamrel().Wait(0) != -1; };

  Keys(suite, console, "Escape");
  ASSERT_FALSE(WaitUntil(ended, ScaledMs(3000))) << "Escape ended the suite\n" << suite.Log();
  // The item menu of the first input by the menu key, closed by Escape; then Escape once more.
  const std::size_t windows = VisibleWindows(suite);
  Keys(suite, console, "Home Menu");
  EXPECT_TRUE(WaitUntil([&] { return VisibleWindows(suite) > windows; }, Journey::kWaitMs)) << "no item menu";
  suite.Screenshot("item-menu");
  Keys(suite, console, "Escape");
  Keys(suite, console, "Escape");
  ASSERT_FALSE(WaitUntil(ended, ScaledMs(3000))) << "Escape after the menu ended the suite\n" << suite.Log();

  // The keys reached the window: F2 on the input renames it.
  Keys(suite, console, "Home F2 ctrl+a");
  suite.Xdo("type --delay 40 'Front desk'");
  Keys(suite, console, "Return");
  EXPECT_TRUE(WaitUntil([&] { return suite.Store().GetStringDefault("MediaSource1\\Source0", "Title", "") == "Front desk"; },
                        Journey::kWaitMs));
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// "Automatically update DNS entry" on and OK, with the IP notifier not installed: the user hears
// that it cannot start, and the setting is stored off, as it is.
TEST(ShownAsItIsJourney, AutomaticDnsUpdatesWithoutTheNotifierSaySoAndStayOff) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_FALSE(fs::exists(suite.Programs() / "ipnotify"));
  suite.AddScreenSource();
  suite.Store().SetString("Dynamic DNS", "Host Name", "mycam");
  suite.Store().SetString("Dynamic DNS", "Dynamic Host", "0");
  suite.Store().SetDword("Manager", "Setup", 1);  // not the first start, which turns the updates on
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown());
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Tamrel$") != 0; }, Journey::kWaitMs));
  const std::string unable = "Tamrel Error: Unable to start Dynamic DNS";
  ASSERT_EQ(CountBoxes(suite, unable), 0) << "at the start-up a notifier that is not installed is no error";

  Command(suite, kChangeHostName);
  unsigned long sheet = 0;
  ASSERT_TRUE(WaitUntil([&] { return (sheet = suite.XWindow("^Tamrel Settings$")) != 0; }, Journey::kWaitMs));
  // A click on "Automatically update DNS entry": its box shows the tick.
  const tamrel::testing::ScreenRect at = tamrel::testing::Settled([&] { return suite.Geometry(sheet); });
  const auto box = [&] { return suite.PixelsIn(at.x + kAutoUpdateBox.x - 6, at.y + kAutoUpdateBox.y - 6, 13, 13); };
  const std::vector<long> unticked = tamrel::testing::Settled(box);
  suite.Xdo("mousemove --sync " + std::to_string(at.x + kAutoUpdateBox.x) + " " + std::to_string(at.y + kAutoUpdateBox.y) +
            " click 1");
  ASSERT_TRUE(WaitUntil([&] { return box() != unticked; }, Journey::kWaitMs)) << "the box shows no tick";
  suite.Screenshot("dns-page-checked");
  const platform::HWND settings = platform::FindWindow(nullptr, "Tamrel Settings");
  ASSERT_NE(settings, 0u);
  ASSERT_TRUE(platform::PostMessage(settings, platform::WM_COMMAND, platform::IDOK, 0));
  EXPECT_TRUE(WaitUntil([&] { return CountBoxes(suite, unable) == 1; }, Journey::kWaitMs)) << testing::PrintToString(suite.Boxes());
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Tamrel Settings$") == 0; }, Journey::kWaitMs));
  EXPECT_EQ(suite.Store().GetStringDefault("Dynamic DNS", "Dynamic Host", ""), "0");
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// The screen input (device 12) with two snapshot jobs whose recording program is not installed,
// and each of the three with an always-on schedule: the schedules webcast the screen and try
// the jobs.
void AddScheduledScreen(Journey& suite) {
  suite.AddScreenSource();
  struct Target {
    int type, id;
    const char* schedule;
  };
  const Target targets[] = {{11, (2 << 16) | Journey::kScreenDevice, "2"},
                            {10, (3 << 16) | Journey::kScreenDevice, "3"},
                            {3, (Journey::kScreenDevice << 16) | 1, "4"}};
  suite.Store().SetString("Manager\\Recording", std::to_string(targets[0].id).c_str(),
                          " FILE::/tmp; ; ; ; snap.jpg; 65; 1; 1; 0; 60; 1; 0; 21");
  suite.Store().SetString("Manager\\Recording", std::to_string(targets[1].id).c_str(),
                          " ftp.invalid; user; secret; snaps; snap.jpg; 65; 20; 1; 0; 1; 1; 0; 21");
  for (const Target& t : targets) {
    ScheduleRecord record;
    record.start = schedule::MakeJan1971(3, 0, 0, 0);
    record.finish = schedule::MakeJan1971(3, 23, 59, 59);
    record.targetType = t.type;
    record.targetId = t.id;
    record.name = "Schedule " + std::string(t.schedule);
    const std::vector<std::uint8_t> bytes = EncodeScheduleRecord(record);
    suite.Store().SetBinary("Manager\\Schedules", t.schedule, bytes.data(), static_cast<platform::DWORD>(bytes.size()));
  }
  suite.Store().SetDword("Manager", "MaxRID", 3);
  suite.Store().SetDword("Manager", "MaxSID", 4);
  suite.Store().SetDword("Manager", "Setup", 1);
}

// Those rows as the window shows them.
std::vector<long> TreeTexts(const Journey& suite) {
  const tamrel::testing::ScreenRect window = suite.Geometry(suite.WaitXWindow("^Tamrel$"));
  std::vector<long> texts;
  for (const tamrel::testing::ScreenRect& row : kInputAndJobRows) {
    const std::vector<long> pixels = suite.PixelsIn(window.x + row.x, window.y + row.y, kTreeRight - row.x, kRowHeight);
    texts.insert(texts.end(), pixels.begin(), pixels.end());
  }
  return texts;
}

// Started in the tray, its window never shown: the screen webcasts by its schedule.
platform::HWND StartInTray(Journey& suite) {
  EXPECT_TRUE(suite.StartTamrel({"-tray"})) << suite.Error();
  platform::HWND capture = 0;
  EXPECT_TRUE(WaitUntil([&] { return (capture = suite.CaptureWindow(Journey::kScreenDevice)) != 0 && WebcastInput(suite) != 0; },
                        Journey::kWaitMs))
      << suite.Log();
  return capture;
}

// Brought out of the tray: the tree's texts once the window has come to rest.
std::vector<long> RestoredTreeTexts(Journey& suite) {
  Command(suite, kRestore);
  EXPECT_TRUE(WaitUntil([&] { return suite.XWindow("^Tamrel$") != 0; }, Journey::kWaitMs));
  suite.Xdo("mousemove --sync 1270 790");
  return tamrel::testing::Settled([&] { return TreeTexts(suite); }, 1000);
}

// The capture program dies under a console started in the tray: nobody started or stopped
// anything by hand, so the schedules stay in charge. The screen webcasts again by its schedule,
// and no row reads "[schedules overridden]": the tree reads as it does when nothing died.
TEST(ShownAsItIsJourney, ACaptureProgramThatDiesLeavesTheSchedulesInCharge) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  AddScheduledScreen(suite);
  tamrel::testing::Process tray = tamrel::testing::StartTrayHost(suite);
  ASSERT_TRUE(tray.Running()) << "no notification area";

  ASSERT_NE(StartInTray(suite), 0u);
  const std::vector<long> nothingDied = RestoredTreeTexts(suite);
  suite.Screenshot("nothing-died");
  ASSERT_TRUE(suite.Quit()) << suite.Error();

  const platform::HWND first = StartInTray(suite);
  ASSERT_NE(first, 0u);
  platform::DWORD pid = 0;
  platform::GetWindowThreadProcessId(first, &pid);
  ASSERT_NE(pid, 0u);
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != first; }, Journey::kWaitMs));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const platform::HWND now = suite.CaptureWindow(Journey::kScreenDevice);
        return now != 0 && now != first && WebcastInput(suite) != 0;
      },
      Journey::kWaitMs))
      << "the schedule did not take the screen up again";
  const std::vector<long> afterDeath = RestoredTreeTexts(suite);
  suite.Screenshot("after-death");
  EXPECT_TRUE(afterDeath == nothingDied) << "the tree reads otherwise than when nothing died";
  EXPECT_TRUE(suite.Quit()) << suite.Error();
  tray.Kill(15);
}

}  // namespace shown_journey

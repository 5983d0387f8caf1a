// The main window as its operator hides and renames things: going to the tray takes the other
// programs' windows along and brings them back, a desktop without a notification area keeps the
// window reachable, and F2 on an input renames it everywhere the suite reads its name. Under a
// window manager: the sheets carry their titles, the panels' popups open beside their panels, the
// windows come back where they were left, and the tray brings back a window minimised before.
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "TamrelTestInstall.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "platform/ui/UiConstants.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::OnDisplay;
using tamrel::testing::StartTrayHost;
using tamrel::testing::WaitUntil;

constexpr platform::WPARAM kMinimiseButton = 1109;
constexpr platform::WPARAM kRestore = 32782;
constexpr platform::WPARAM kViewConnectedUsers = 32841;
constexpr platform::WPARAM kVideoOptions = 32842;
constexpr platform::WPARAM kEditSettings = 32773;
constexpr platform::WPARAM kConfigure = 32840;
constexpr platform::WPARAM kVideoMailSignature = 32855;
constexpr platform::WPARAM kNewVideoMailSignature = 32853;  // the tile menus' entry
constexpr platform::WPARAM kWebcastOptionsPanel = 1135;
constexpr platform::WPARAM kLowerPanel = 1124;
constexpr platform::UINT kTrayCallback = 0x800F;
constexpr platform::WPARAM kTrayIconId = 998;

// Whether a window whose title matches `pattern` is mapped on the screen.
bool Shown(const Journey& suite, const std::string& pattern) {
  return !OnDisplay(suite, "xdotool search --onlyvisible --name '" + pattern + "'").empty();
}

// The main window as the start-up shows it at its end, on the screen. Until then the only window
// of that title is the splash screen, and the main window takes no keys or commands yet.
bool WaitConsoleShown(const Journey& suite) {
  return suite.WaitConsoleShown() && WaitUntil([&] { return Shown(suite, "^Tamrel$"); }, Journey::kWaitMs);
}

// Starts tamrel and waits until its main window is up and running: the screen's capture has
// begun (the splash, of the same title, is gone by then) and the window is on the screen.
void StartConsole(Journey& suite) {
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(WaitConsoleShown(suite));
}

void Command(Journey& suite, platform::WPARAM id) {
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, id, 0))
      << id << " error " << platform::GetLastError() << " window " << suite.Console() << " "
      << platform::IsWindow(suite.Console()) << " exit " << suite.Tamrel().Wait(0) << " processes " << suite.Processes().size();
}

// What xprop says of one property of a window ("WM_NAME(STRING) = ..."), or of its WM_STATE.
std::string Property(const Journey& suite, unsigned long window, const std::string& name) {
  return OnDisplay(suite, "xprop -id " + std::to_string(window) + " " + name);
}

bool Viewable(const Journey& suite, unsigned long window) {
  return OnDisplay(suite, "xwininfo -id " + std::to_string(window)).find("Map State: IsViewable") != std::string::npos;
}

// The ids of the visible windows of tamrel's process now.
std::set<unsigned long> WindowsOfTamrel(Journey& suite) {
  std::istringstream ids(suite.Xdo("search --onlyvisible --pid " + std::to_string(suite.TamrelPid()) + " ''"));
  std::set<unsigned long> found;
  for (unsigned long id = 0; ids >> id;) found.insert(id);
  return found;
}

// The popup a panel's command opens: the window of tamrel's that comes up after it. 0 when none.
unsigned long OpenPopup(Journey& suite, platform::WPARAM panel) {
  const std::set<unsigned long> before = WindowsOfTamrel(suite);
  Command(suite, panel);
  unsigned long popup = 0;
  WaitUntil(
      [&] {
        for (unsigned long id : WindowsOfTamrel(suite))
          if (!before.count(id)) popup = id;
        return popup != 0;
      },
      Journey::kWaitMs);
  return popup;
}

// Escape in a window, as the user presses it there.
void PressEscape(Journey& suite, unsigned long window) {
  suite.Xdo("windowactivate --sync " + std::to_string(window) + " key --clearmodifiers Escape");
}

// Cancel of the Configure sheet, with or without a window manager to give it the keyboard.
void CancelConfigure() {
  const platform::HWND sheet = platform::FindWindow(nullptr, "Tamrel Settings");
  ASSERT_NE(sheet, 0u);
  ASSERT_TRUE(platform::PostMessage(sheet, platform::WM_COMMAND, platform::IDCANCEL, 0));
}

// The place of a window once it has stopped moving (a window manager places it in steps).
tamrel::testing::ScreenRect SettledGeometry(const Journey& suite, unsigned long window) {
  return tamrel::testing::Settled([&] { return suite.Geometry(window); });
}

// The tray takes the capture program's viewers window along and brings it back with the console.
TEST(ConsoleWindowJourney, GoingToTheTrayHidesTheOtherProgramsWindowsAndRestoringShowsThem) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  tamrel::testing::Process tray = StartTrayHost(suite);
  ASSERT_TRUE(tray.Running()) << "no notification area";
  ASSERT_NO_FATAL_FAILURE(StartConsole(suite));

  // Webcasting Options > View Connected Users: the capture program shows its viewers.
  Command(suite, kViewConnectedUsers);
  ASSERT_TRUE(WaitUntil([&] { return Shown(suite, "^Connected Viewers"); }, Journey::kWaitMs)) << suite.Log();
  suite.Screenshot("viewers-shown");

  Command(suite, kMinimiseButton);
  ASSERT_TRUE(WaitUntil([&] { return !Shown(suite, "^Tamrel$"); }, Journey::kWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return !Shown(suite, "^Connected Viewers"); }, tamrel::testing::ScaledMs(5000)))
      << "the viewers window stays on screen while the console is in the tray";
  suite.Screenshot("in-tray");

  Command(suite, kRestore);
  ASSERT_TRUE(WaitUntil([&] { return Shown(suite, "^Tamrel$"); }, Journey::kWaitMs));
  EXPECT_TRUE(WaitUntil([&] { return Shown(suite, "^Connected Viewers"); }, Journey::kWaitMs));
  suite.Screenshot("restored");
  EXPECT_TRUE(suite.Quit()) << suite.Error();
  tray.Kill(15);
}

// With no notification area there is no icon to come back by: the window stays reachable.
TEST(ConsoleWindowJourney, WithoutANotificationAreaTheWindowOnlyMinimises) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_NO_FATAL_FAILURE(StartConsole(suite));
  Command(suite, kMinimiseButton);
  // The message is handled before the next one: a find of the window is answered after it.
  ASSERT_TRUE(WaitUntil([&] { return FindTamrelWindow() != 0; }, Journey::kWaitMs));
  const std::string state = OnDisplay(suite, "for w in $(xdotool search --name '^Tamrel$'); do xwininfo -id $w; done");
  EXPECT_NE(state.find("Map State: IsViewable"), std::string::npos) << "the window went where nothing brings it back";
  suite.Screenshot("minimised-without-tray");
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

// The display name the pages and the programs read under "SourceNames" for device 12, input 0.
std::string StoredSourceName() {
  const std::string key = Journey::ProductKey() + "\\SourceNames";
  platform::HKEY handle = nullptr;
  if (platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, key.c_str(), platform::KEY_READ, &handle) != 0) return "<none>";
  std::string found = "<none>";
  platform::RegForEachValue(handle, [&](std::string_view name, platform::DWORD, std::string_view data) {
    if (name.rfind("12.0.", 0) == 0) found = std::string(data.substr(0, data.find('\0')));
    return true;
  });
  platform::RegCloseKey(handle);
  return found;
}

// F2 on the screen input, a new name, Enter: the title and the display name both change.
TEST(ConsoleWindowJourney, RenamingAnInputWithF2RenamesItForThePagesToo) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return StoredSourceName() == "Desktop"; }, Journey::kWaitMs)) << StoredSourceName();

  // The window is mapped a moment after it exists; keys sent before then go nowhere.
  ASSERT_TRUE(WaitConsoleShown(suite));
  // The source tree has the focus; with the hardware hidden the input is its first item.
  OnDisplay(suite, "w=$(xdotool search --onlyvisible --name '^Tamrel$' | head -n1); xdotool windowfocus --sync $w; "
                   "xdotool key --window $w Home sleep 0.3 key F2 sleep 0.5 key ctrl+a type 'Front desk'; "
                   "xdotool sleep 0.3 key Return");
  EXPECT_TRUE(WaitUntil([&] { return suite.Store().GetStringDefault("MediaSource1\\Source0", "Title", "") == "Front desk"; },
                        Journey::kWaitMs))
      << suite.Store().GetStringDefault("MediaSource1\\Source0", "Title", "");
  suite.Screenshot("renamed");
  EXPECT_TRUE(WaitUntil([&] { return StoredSourceName() == "Front desk"; }, tamrel::testing::ScaledMs(5000)))
      << StoredSourceName();
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// A sheet titled from what it edits carries that title on the screen: Video Settings for the
// Desktop input is "Desktop Settings", the Configure sheet "Tamrel Settings"; a dialog keeps its
// template's (the signature dialog, whose file field shows the start of its path, from the item
// menu's entry and from the tile menus' alike).
TEST(ConsoleWindowJourney, SheetsCarryTheirTitles) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_NO_FATAL_FAILURE(StartConsole(suite));
  // The source tree has the focus; with the hardware hidden the input is its first item.
  const unsigned long console = suite.WaitXWindow("^Tamrel$");
  suite.Xdo("windowactivate --sync " + std::to_string(console) + " key Home");
  struct Sheet {
    platform::WPARAM command;
    const char* title;
  };
  for (const Sheet& sheet : {Sheet{kEditSettings, "Desktop Settings"}, Sheet{kConfigure, "Tamrel Settings"},
                             Sheet{kVideoMailSignature, "Create Video E-mail Signature"},
                             Sheet{kNewVideoMailSignature, "Create Video E-mail Signature"}}) {
    Command(suite, sheet.command);
    // The window manager gives the new window the focus.
    unsigned long window = 0;
    WaitUntil(
        [&] {
          window = std::strtoul(suite.Xdo("getactivewindow").c_str(), nullptr, 10);
          return window != 0 && window != console && Viewable(suite, window);
        },
        Journey::kWaitMs);
    ASSERT_NE(window, 0u) << sheet.title << "\n" << suite.Log();
    usleep(500 * 1000);
    suite.Screenshot(std::string("title-") + sheet.title);
    EXPECT_EQ(Property(suite, window, "_NET_WM_NAME"), std::string("_NET_WM_NAME(UTF8_STRING) = \"") + sheet.title + "\"\n");
    EXPECT_NE(Property(suite, window, "WM_NAME").find(std::string("\"") + sheet.title + "\""), std::string::npos)
        << Property(suite, window, "WM_NAME");
    PressEscape(suite, window);
    EXPECT_TRUE(WaitUntil([&] { return !Viewable(suite, window); }, Journey::kWaitMs)) << sheet.title;
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// The lower panel's popup opens at the lower panel's top-right corner, as the Webcasting Options
// popup does at its panel's (the panels share one right edge), and shows its whole text; the
// item popup that Video Options opens comes up where the options popup did.
TEST(ConsoleWindowJourney, ThePanelsPopupsOpenBesideTheirPanels) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_NO_FATAL_FAILURE(StartConsole(suite));
  const tamrel::testing::ScreenRect window = SettledGeometry(suite, suite.WaitXWindow("^Tamrel$"));

  const unsigned long options = OpenPopup(suite, kWebcastOptionsPanel);
  ASSERT_NE(options, 0u);
  const tamrel::testing::ScreenRect optionsAt = SettledGeometry(suite, options);
  suite.Screenshot("webcast-options");
  PressEscape(suite, options);
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(suite, options); }, Journey::kWaitMs));

  const unsigned long lower = OpenPopup(suite, kLowerPanel);
  ASSERT_NE(lower, 0u);
  const tamrel::testing::ScreenRect lowerAt = SettledGeometry(suite, lower);
  suite.Screenshot("lower-panel");
  EXPECT_EQ(lowerAt.x, optionsAt.x) << "window " << Describe(window) << ", options " << Describe(optionsAt) << ", lower "
                                    << Describe(lowerAt);
  EXPECT_GT(lowerAt.y, optionsAt.y + 100) << Describe(lowerAt);
  EXPECT_LT(lowerAt.y, window.y + window.h) << Describe(lowerAt);
  // "Preview Tamrel" beside its 16-pixel picture, and no narrower than the options' popup's
  // shortest item, "Audio Options...", would be.
  EXPECT_GE(lowerAt.w, optionsAt.w * 2 / 3) << Describe(lowerAt) << " against " << Describe(optionsAt);
  PressEscape(suite, lower);
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(suite, lower); }, Journey::kWaitMs));

  // Video Options with one video source: that source's item popup, at the options panel's corner.
  const unsigned long item = OpenPopup(suite, kVideoOptions);
  ASSERT_NE(item, 0u);
  const tamrel::testing::ScreenRect itemAt = SettledGeometry(suite, item);
  suite.Screenshot("video-options-item");
  EXPECT_EQ(itemAt.x, optionsAt.x) << "options " << Describe(optionsAt) << ", item " << Describe(itemAt);
  EXPECT_EQ(itemAt.y, optionsAt.y) << "options " << Describe(optionsAt) << ", item " << Describe(itemAt);
  PressEscape(suite, item);
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// A drag of the window's right edge shows the new outline as a frame: the window stays in view
// inside it until the button is released, and then has the new width.
TEST(ConsoleWindowJourney, AnEdgeDragShowsAFrameOverTheWindow) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_NO_FATAL_FAILURE(StartConsole(suite));
  const unsigned long console = suite.WaitXWindow("^Tamrel$");
  const tamrel::testing::ScreenRect before = SettledGeometry(suite, console);
  const int middleX = before.x + before.w / 2, middleY = before.y + before.h / 2;
  const std::vector<long> inside = suite.PixelsIn(middleX - 20, middleY - 20, 40, 40);
  suite.Xdo("mousemove --sync " + std::to_string(before.x + before.w - 2) + " " + std::to_string(middleY) +
            " mousedown 1 sleep 0.2 mousemove --sync " + std::to_string(before.x + before.w + 80) + " " +
            std::to_string(middleY) + " sleep 0.5");
  suite.Screenshot("dragging");
  EXPECT_EQ(suite.PixelsIn(middleX - 20, middleY - 20, 40, 40), inside) << "the outline covers the window";
  suite.Xdo("mouseup 1");
  EXPECT_TRUE(WaitUntil([&] { return suite.Geometry(console).w > before.w + 40; }, Journey::kWaitMs))
      << Describe(suite.Geometry(console));
  suite.Screenshot("dragged");
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// A start, an exit and a start again show the main window at the same place and size, and the
// Configure sheet comes up where it was closed, in this run and the next; with a window manager
// (which frames the sheet) and without one.
class WindowPlacementJourney : public ::testing::TestWithParam<bool> {};

TEST_P(WindowPlacementJourney, WindowsComeBackWhereTheyWereLeft) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  if (GetParam()) {
    ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  }
  suite.AddScreenSource();
  std::vector<tamrel::testing::ScreenRect> mains, sheets;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("start " + std::to_string(run));
    ASSERT_NO_FATAL_FAILURE(StartConsole(suite));
    mains.push_back(SettledGeometry(suite, suite.WaitXWindow("^Tamrel$")));
    for (int opening = 0; opening < (run == 2 ? 1 : 2); ++opening) {
      SCOPED_TRACE("opening " + std::to_string(opening));
      Command(suite, kConfigure);
      unsigned long sheet = 0;
      ASSERT_TRUE(WaitUntil([&] { return (sheet = suite.XWindow("^Tamrel Settings$")) != 0; }, Journey::kWaitMs))
          << suite.Log();
      sheets.push_back(SettledGeometry(suite, sheet));
      CancelConfigure();
      ASSERT_TRUE(WaitUntil([&] { return !Viewable(suite, sheet); }, Journey::kWaitMs));
    }
    suite.Screenshot("run-" + std::to_string(run));
    ASSERT_TRUE(suite.Quit()) << suite.Error();
  }
  for (std::size_t i = 1; i < mains.size(); ++i) EXPECT_EQ(Describe(mains[i]), Describe(mains[0])) << "start " << i;
  for (std::size_t i = 1; i < sheets.size(); ++i) EXPECT_EQ(Describe(sheets[i]), Describe(sheets[0])) << "opening " << i;
}

INSTANTIATE_TEST_SUITE_P(ConsoleWindowJourney, WindowPlacementJourney, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& withManager) {
                           return withManager.param ? std::string("WithWindowManager") : std::string("WithoutWindowManager");
                         });

// Minimised while the desktop has no notification area, the window is iconic; once a tray host
// runs, the next minimise goes to the tray and the first double click on the icon shows it.
TEST(ConsoleWindowJourney, TheFirstRestoreFromTheTrayAfterAMinimiseWithoutATrayShowsTheWindow) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_NO_FATAL_FAILURE(StartConsole(suite));
  const unsigned long window = suite.WaitXWindow("^Tamrel$");
  ASSERT_NE(window, 0u);
  Command(suite, kMinimiseButton);
  ASSERT_TRUE(WaitUntil([&] { return Property(suite, window, "WM_STATE").find("Iconic") != std::string::npos; },
                        Journey::kWaitMs))
      << Property(suite, window, "WM_STATE");
  suite.Screenshot("iconic-without-tray");

  tamrel::testing::Process tray = StartTrayHost(suite);
  ASSERT_TRUE(tray.Running()) << "no notification area";
  suite.Xdo("windowactivate --sync " + std::to_string(window));
  ASSERT_TRUE(WaitUntil([&] { return Viewable(suite, window); }, Journey::kWaitMs));
  usleep(1000 * 1000);  // the icon finds the new notification area
  Command(suite, kMinimiseButton);
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(suite, window); }, Journey::kWaitMs));
  usleep(500 * 1000);
  suite.Screenshot("in-tray");

  // A double click on the icon, as the notification area reports it to the window.
  ASSERT_TRUE(platform::PostMessage(suite.Console(), kTrayCallback, kTrayIconId, platform::WM_LBUTTONDBLCLK));
  EXPECT_TRUE(WaitUntil([&] { return Viewable(suite, window); }, Journey::kWaitMs))
      << Property(suite, window, "WM_STATE");
  EXPECT_NE(Property(suite, window, "WM_STATE").find("Normal"), std::string::npos) << Property(suite, window, "WM_STATE");
  usleep(500 * 1000);
  suite.Screenshot("restored");
  EXPECT_TRUE(suite.Quit()) << suite.Error();
  tray.Kill(15);
}

}  // namespace

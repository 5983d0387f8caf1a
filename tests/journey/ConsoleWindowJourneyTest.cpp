// The main window as its operator hides and renames things: going to the tray takes the other
// programs' windows along and brings them back, a desktop without a notification area keeps the
// window reachable, and F2 on an input renames it everywhere the suite reads its name.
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
using tamrel::testing::WaitUntil;

constexpr platform::WPARAM kMinimiseButton = 1109;
constexpr platform::WPARAM kRestore = 32782;
constexpr platform::WPARAM kViewConnectedUsers = 32841;

// What a shell command prints on the journey's X server.
std::string OnDisplay(const Journey& suite, const std::string& command) {
  const fs::path out = tamrel::testing::MakeTempDir("x") / "out";
  auto shell = tamrel::testing::SpawnProgram({"/bin/sh", "-c", command + " > '" + out.string() + "' 2>/dev/null"},
                                             {"DISPLAY=" + suite.Display()});
  shell.Wait(tamrel::testing::ScaledMs(20000));
  return tamrel::testing::ReadFile(out);
}

// Whether a window whose title matches `pattern` is mapped on the screen.
bool Shown(const Journey& suite, const std::string& pattern) {
  return !OnDisplay(suite, "xdotool search --onlyvisible --name '" + pattern + "'").empty();
}

// The main window as the start-up shows it at its end, on the screen. Until then the only window
// of that title is the splash screen, and the main window takes no keys or commands yet.
bool WaitConsoleShown(const Journey& suite) {
  return suite.WaitConsoleShown() && WaitUntil([&] { return Shown(suite, "^Tamrel$"); }, Journey::kWaitMs);
}

// A notification area on the journey's screen, as a desktop's panel has one.
// A tray host that gives up on the display at once (as trayer now and then does on a loaded
// machine) is started again.
tamrel::testing::Process StartTrayHost(const Journey& suite) {
  tamrel::testing::Process tray;
  for (int attempt = 0; attempt < 3; ++attempt) {
    tray = tamrel::testing::SpawnProgram(
        {"/usr/bin/trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request", "--height", "24"},
        {"DISPLAY=" + suite.Display()});
    bool ended = false;
    const bool shown = WaitUntil(
        [&] { return (ended = tray.Wait(0) != -1) || !OnDisplay(suite, "xdotool search --class trayer").empty(); },
        Journey::kWaitMs);
    if (shown && !ended) break;
  }
  return tray;
}

void Command(const Journey& suite, platform::WPARAM id) {
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, id, 0));
}

// The tray takes the capture program's viewers window along and brings it back with the console.
TEST(ConsoleWindowJourney, GoingToTheTrayHidesTheOtherProgramsWindowsAndRestoringShowsThem) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  tamrel::testing::Process tray = StartTrayHost(suite);
  ASSERT_TRUE(tray.Running()) << "no notification area";
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(WaitConsoleShown(suite));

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
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(WaitConsoleShown(suite));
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

}  // namespace

// The tray icon's menu of a suite started in the tray ("-tray"), as a user works it: a right
// click on the icon opens the menu without bringing the window out, its Start and Stop
// Webcasting follow the Stop Webcast of the panel meanwhile, and the item that is enabled does
// what it says. With a window manager and without.
#include <set>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Journey.h"
#include "TamrelTestInstall.h"
#include "platform/bus/Bus.h"
#include "platform/ui/UiConstants.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::OnDisplay;
using tamrel::testing::StartTrayHost;
using tamrel::testing::WaitUntil;

constexpr platform::UINT kTrayCallback = 0x800F;
constexpr platform::WPARAM kTrayIconId = 998;
constexpr platform::WPARAM kWebcastPanel = 1131;
constexpr platform::WPARAM kMinimiseButton = 1109;

bool Viewable(const Journey& suite, unsigned long window) {
  return OnDisplay(suite, "xwininfo -id " + std::to_string(window)).find("Map State: IsViewable") != std::string::npos;
}

bool MainShown(const Journey& suite) {
  return !OnDisplay(suite, "xdotool search --onlyvisible --name '^Tamrel$'").empty();
}

std::set<unsigned long> WindowsOfTamrel(const Journey& suite) {
  std::istringstream ids(suite.Xdo("search --onlyvisible --pid " + std::to_string(suite.TamrelPid()) + " ''"));
  std::set<unsigned long> found;
  for (unsigned long id = 0; ids >> id;) found.insert(id);
  return found;
}

// The autostart records as stored now: every switch of the webcast stores them again, with
// the screen input's webcasting in them.
std::string Autostarts(Journey& suite) {
  std::uint8_t bytes[4096];
  platform::DWORD size = 0;
  if (suite.Store().GetBinary("Manager", "Autostarts", bytes, sizeof bytes, nullptr, 0, &size) != 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes), size);
}

// The command is handled before the next message: a find of the window is answered after it.
void Post(Journey& suite, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  ASSERT_TRUE(platform::PostMessage(suite.Console(), message, wParam, lParam));
}

// A right click on the tray icon, as the notification area reports it: the menu that comes up.
unsigned long OpenTrayMenu(Journey& suite) {
  const std::set<unsigned long> before = WindowsOfTamrel(suite);
  Post(suite, kTrayCallback, kTrayIconId, platform::WM_RBUTTONDOWN);
  unsigned long menu = 0;
  WaitUntil(
      [&] {
        for (unsigned long id : WindowsOfTamrel(suite))
          if (!before.count(id) && suite.Geometry(id).h < 300) menu = id;
        return menu != 0;
      },
      Journey::kWaitMs);
  return menu;
}

// A key in the open menu (its mnemonic chooses an enabled item; a disabled one does nothing),
// then Escape for a menu still open.
void ChooseInMenu(Journey& suite, unsigned long menu, const std::string& key) {
  suite.Xdo("key --clearmodifiers " + key + " sleep 0.5");
  if (Viewable(suite, menu)) suite.Xdo("key --clearmodifiers Escape");
  ASSERT_TRUE(WaitUntil([&] { return !Viewable(suite, menu); }, Journey::kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return FindTamrelWindow() != 0; }, Journey::kWaitMs));
}

class TrayMenuJourney : public ::testing::TestWithParam<bool> {};

TEST_P(TrayMenuJourney, TheTrayMenuFollowsTheWebcastAndLeavesTheWindowInTheTray) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  if (GetParam()) {
    ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  }
  suite.AddScreenSource();
  tamrel::testing::Process tray = StartTrayHost(suite);
  ASSERT_TRUE(tray.Running()) << "no notification area";
  ASSERT_TRUE(suite.StartTamrel({"-tray"})) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  // The start-up's last steps: the icon in the notification area (the window stays in the tray).
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (unsigned long id : WindowsOfTamrel(suite)) {
          const tamrel::testing::ScreenRect at = suite.Geometry(id);
          if (at.w > 0 && at.w <= 48 && at.h <= 48) return true;
        }
        return false;
      },
      Journey::kWaitMs))
      << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return FindTamrelWindow() != 0; }, Journey::kWaitMs));
  ASSERT_FALSE(MainShown(suite));
  // The first start webcasts the screen; Stop Webcast on the panel ends that while the window
  // is in the tray.
  std::string webcasting;
  ASSERT_TRUE(WaitUntil([&] { return !(webcasting = Autostarts(suite)).empty(); }, Journey::kWaitMs)) << suite.Log();
  const auto Webcasting = [&] { return Autostarts(suite) == webcasting; };
  Post(suite, platform::WM_COMMAND, kWebcastPanel, 0);
  ASSERT_TRUE(WaitUntil([&] { return !Webcasting(); }, Journey::kWaitMs)) << suite.Log();
  ASSERT_TRUE(WaitUntil([&] { return FindTamrelWindow() != 0; }, Journey::kWaitMs));

  // The menu opens without the window; Stop Webcasting (mnemonic b) is not what it offers.
  unsigned long menu = OpenTrayMenu(suite);
  ASSERT_NE(menu, 0u) << suite.Log();
  ::usleep(300 * 1000);
  suite.Screenshot("menu-after-stop");
  EXPECT_FALSE(MainShown(suite)) << "the right click brought the window out of the tray";
  ASSERT_NO_FATAL_FAILURE(ChooseInMenu(suite, menu, "b"));
  EXPECT_FALSE(Webcasting()) << "Stop Webcasting started the webcast";
  EXPECT_FALSE(MainShown(suite)) << "the window came out of the tray";

  // Start Webcasting (mnemonic w) starts it, and the next menu's Stop Webcasting stops it.
  menu = OpenTrayMenu(suite);
  ASSERT_NE(menu, 0u);
  ASSERT_NO_FATAL_FAILURE(ChooseInMenu(suite, menu, "w"));
  EXPECT_TRUE(WaitUntil([&] { return Webcasting(); }, Journey::kWaitMs)) << "Start Webcasting did not start it";
  ASSERT_TRUE(WaitUntil([&] { return FindTamrelWindow() != 0; }, Journey::kWaitMs));
  menu = OpenTrayMenu(suite);
  ASSERT_NE(menu, 0u);
  ASSERT_NO_FATAL_FAILURE(ChooseInMenu(suite, menu, "b"));
  EXPECT_TRUE(WaitUntil([&] { return !Webcasting(); }, Journey::kWaitMs)) << "Stop Webcasting did not stop it";

  // Restore (mnemonic r) brings the window back; its minimise button sends it to the tray again.
  menu = OpenTrayMenu(suite);
  ASSERT_NE(menu, 0u);
  ASSERT_NO_FATAL_FAILURE(ChooseInMenu(suite, menu, "r"));
  EXPECT_TRUE(WaitUntil([&] { return MainShown(suite); }, Journey::kWaitMs)) << "Restore showed nothing";
  suite.Screenshot("restored");
  Post(suite, platform::WM_COMMAND, kMinimiseButton, 0);
  EXPECT_TRUE(WaitUntil([&] { return !MainShown(suite); }, Journey::kWaitMs)) << "the minimise button did nothing";
  EXPECT_TRUE(suite.Quit()) << suite.Error();
  tray.Kill(15);
}

INSTANTIATE_TEST_SUITE_P(TrayMenuJourney, TrayMenuJourney, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& withManager) {
                           return withManager.param ? std::string("WithWindowManager") : std::string("WithoutWindowManager");
                         });

}  // namespace

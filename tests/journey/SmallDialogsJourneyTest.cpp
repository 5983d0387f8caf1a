// Small dialogs of the console as a user meets them under a window manager, with nobody answering
// for the user: the start-up "Enter Tamrel Host Name" box of an installation without a host name
// (no dynamic DNS domain is set), closed with Escape, and the second question a profile's Delete
// asks, whose caption is longer than its text, cancelled. After a restart the host-name box comes
// again and the profile is still there. And the Schedule Event dialog taking digits typed after
// one click into a time picker, its slider's band following.
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "platform/bus/Bus.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

constexpr platform::UINT kCommandDelete = 32789;  // the selected item's Delete
constexpr char kHostNameTitle[] = "^Enter Tamrel Host Name$";
constexpr char kConfirmTitle[] = "^Delete Item$";
constexpr char kDeleteTitle[] = "^Delete Motion Detection Profile$";
// "Delete Motion Detection Profile" in the window manager's bold title font, with the window's
// icon and its three buttons beside it, needs about this width; Qt's own sizing gave the box
// about 240 pixels, and the title was cut in the middle.
constexpr int kDeleteTitleWidth = 300;

// Boxes are shown, not answered by the programs.
const std::vector<std::string> kShownBoxes = {"TAMREL_MESSAGEBOX_ANSWER="};

TEST(SmallDialogsJourney, TheHostNameBoxAndALongCaptionUnderAWindowManager) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource("0 0 640 480 320 240 1");
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);  // the online warning is not the point here
  suite.AddAutostartProfile("Desk watch", Journey::kScreenDevice);

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    const std::string shot = "run" + std::to_string(run) + "-";
    ASSERT_TRUE(suite.StartTamrel({}, kShownBoxes)) << suite.Error();
    // No host name is stored: the start-up asks for one, in a box of its own.
    unsigned long hostName = 0;
    const bool asked = WaitUntil([&] { return (hostName = suite.XWindow(kHostNameTitle)) != 0; }, Journey::kWaitMs);
    if (!asked) suite.Screenshot(shot + "00-no-host-name-box");
    ASSERT_TRUE(asked) << suite.Xdo("search --name .") << suite.Log();
    ::usleep(500 * 1000);  // the window manager's frame drawn
    suite.Screenshot(shot + "01-host-name");
    const tamrel::testing::ScreenRect box = suite.Geometry(hostName);
    EXPECT_GT(box.w, 0);
    ASSERT_TRUE(suite.PressUntil(hostName, "Escape", [&] { return suite.XWindow(kHostNameTitle) == 0; }));
    ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
    if (run == 2) {
      // The profile kept by the Cancel of the first run is there again.
      EXPECT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs));
      EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
      break;
    }

    // The profile's Delete asks whether its logs go too; the box is as wide as its caption.
    ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs));
    const unsigned long console = suite.WaitXWindow("^Tamrel$");
    ASSERT_NE(console, 0u);
    suite.Xdo("windowactivate --sync " + std::to_string(console));
    ASSERT_TRUE(suite.SelectConsoleRow(94, 59));  // the profile under Desktop
    suite.Screenshot(shot + "02-profile-selected");
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kCommandDelete, 0));
    // First "Delete Item" asks whether the item goes: Yes, the default button.
    unsigned long confirm = 0;
    ASSERT_TRUE(WaitUntil([&] { return (confirm = suite.XWindow(kConfirmTitle)) != 0; }, Journey::kWaitMs))
        << suite.Log();
    unsigned long question = 0;
    const bool deleteAsked =
        suite.PressUntil(confirm, "alt+y", [&] { return (question = suite.XWindow(kDeleteTitle)) != 0; });
    if (!deleteAsked) suite.Screenshot(shot + "03-no-delete-question");
    ASSERT_TRUE(deleteAsked) << suite.Xdo("search --onlyvisible --name . getwindowname %@") << suite.Log();
    EXPECT_GE(suite.Geometry(question).w, kDeleteTitleWidth);
    ::usleep(500 * 1000);
    suite.Screenshot(shot + "04-delete-question");
    // Cancel keeps the profile.
    ASSERT_TRUE(suite.PressUntil(question, "Escape", [&] { return suite.XWindow(kDeleteTitle) == 0; }));
    EXPECT_TRUE(suite.Store().GetSubkey("MotDet\\1", false));
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  }
}

// Add Schedule... on the screen source; Always cleared with a click shows the day's window on
// the slider; one click into the start's hours and "09" typed moves the window's start, which
// the slider's band follows (its colour read from the screen).
TEST(SmallDialogsJourney, TheScheduleEventDialogTakesDigitsAfterOneClick) {
  constexpr platform::UINT kAddSchedule = 32772;
  constexpr long kBand = 0x00C0C0;  // the selected time's colour
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  ASSERT_TRUE(suite.StartWindowManager()) << suite.Error();
  suite.AddScreenSource("0 0 640 480 320 240 1");
  suite.Store().SetDword("Manager", "Setup", 1);
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  suite.Store().SetString("Dynamic DNS", "Host Name", "mycam");
  ASSERT_TRUE(suite.StartTamrel({}, kShownBoxes)) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  const unsigned long console = suite.WaitXWindow("^Tamrel$");
  ASSERT_NE(console, 0u);
  suite.Xdo("windowactivate --sync " + std::to_string(console));
  ASSERT_TRUE(suite.SelectConsoleRow(94, 41));  // Desktop
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kAddSchedule, 0));
  unsigned long dialog = 0;
  ASSERT_TRUE(WaitUntil([&] { return (dialog = suite.XWindow("^Desktop - New Schedule$")) != 0; }, Journey::kWaitMs))
      << suite.Log();
  const std::string window = std::to_string(dialog);
  suite.Xdo("windowactivate --sync " + window);
  const tamrel::testing::ScreenRect at = suite.Geometry(dialog);
  // The left end of the slider's band on the screen: the first pixel of its colour in the
  // dialog, row by row (-1 while there is none).
  const auto bandLeft = [&] {
    const int height = at.h + 60;  // the window manager's title bar above the client too
    const std::vector<long> pixels = suite.PixelsIn(at.x, at.y - 30, at.w, height);
    for (int y = 0; y < height && !pixels.empty(); ++y) {
      for (int x = 0; x < at.w; ++x) {
        if (pixels[static_cast<std::size_t>(y * at.w + x)] == kBand) return x;
      }
    }
    return -1;
  };
  suite.Xdo("mousemove --window " + window + " 283 42 click 1");  // Always
  int window6 = -1;
  EXPECT_TRUE(WaitUntil([&] { return (window6 = bandLeft()) >= 0; }, Journey::kWaitMs));
  suite.Screenshot("schedule-always-cleared");
  suite.Xdo("mousemove --window " + window + " 345 75 click 1");  // the start's hours
  suite.Xdo("type 09");
  // 06:00 to 09:00 is 180 of the track's 1439 minutes over its 164 pixels: about 20 pixels.
  int window9 = -1;
  EXPECT_TRUE(WaitUntil([&] {
    window9 = bandLeft();
    return window6 >= 0 && window9 >= window6 + 15 && window9 <= window6 + 25;
  }, Journey::kWaitMs)) << window6 << " " << window9;
  suite.Screenshot("schedule-typed");
  suite.Xdo("key Escape");
  EXPECT_TRUE(WaitUntil([&] { return suite.XWindow("^Desktop - New Schedule$") == 0; }, Journey::kWaitMs));
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace

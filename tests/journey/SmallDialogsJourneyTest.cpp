// Small dialogs of the console as a user meets them under a window manager, with nobody answering
// for the user: the start-up "Enter Tamrel Host Name" box of an installation without a host name
// (no dynamic DNS domain is set), closed with Escape, and the second question a profile's Delete
// asks, whose caption is longer than its text, cancelled. After a restart the host-name box comes
// again and the profile is still there.
#include <unistd.h>

#include <string>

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
    suite.Xdo("windowactivate --sync " + std::to_string(hostName));
    suite.Xdo("key --window " + std::to_string(hostName) + " Escape");
    ASSERT_TRUE(WaitUntil([&] { return suite.XWindow(kHostNameTitle) == 0; }, Journey::kWaitMs));
    ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
    if (run == 2) {
      // The profile kept by the Cancel of the first run is there again.
      EXPECT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs));
      EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
      break;
    }

    // The profile's Delete asks whether its logs go too; the box is as wide as its caption.
    ASSERT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("QuorMotDet").size() == 1; }, Journey::kWaitMs));
    const unsigned long console = suite.XWindow("^Tamrel$");
    ASSERT_NE(console, 0u);
    suite.Xdo("windowactivate --sync " + std::to_string(console));
    suite.Xdo("mousemove --window " + std::to_string(console) + " 94 59 click 1");  // the profile under Desktop
    ::usleep(500 * 1000);
    suite.Screenshot(shot + "02-profile-selected");
    ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kCommandDelete, 0));
    // First "Delete Item" asks whether the item goes: Yes, the default button.
    unsigned long confirm = 0;
    ASSERT_TRUE(WaitUntil([&] { return (confirm = suite.XWindow(kConfirmTitle)) != 0; }, Journey::kWaitMs))
        << suite.Log();
    suite.Xdo("windowactivate --sync " + std::to_string(confirm));
    suite.Xdo("key alt+y");
    unsigned long question = 0;
    const bool deleteAsked = WaitUntil([&] { return (question = suite.XWindow(kDeleteTitle)) != 0; }, Journey::kWaitMs);
    if (!deleteAsked) suite.Screenshot(shot + "03-no-delete-question");
    ASSERT_TRUE(deleteAsked) << suite.Xdo("search --onlyvisible --name . getwindowname %@") << suite.Log();
    EXPECT_GE(suite.Geometry(question).w, kDeleteTitleWidth);
    ::usleep(500 * 1000);
    suite.Screenshot(shot + "04-delete-question");
    // Cancel keeps the profile.
    suite.Xdo("windowactivate --sync " + std::to_string(question));
    suite.Xdo("key Escape");
    ASSERT_TRUE(WaitUntil([&] { return suite.XWindow(kDeleteTitle) == 0; }, Journey::kWaitMs));
    EXPECT_TRUE(suite.Store().GetSubkey("MotDet\\1", false));
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
  }
}

}  // namespace

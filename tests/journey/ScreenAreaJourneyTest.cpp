// The capture area of the screen source as a new user chooses it in the real tamrel: "Screen
// Capture Settings..." from the source's menu opens the sheet on its Screen Capture page; the
// user clicks the left button in the page, goes to a corner of the area, holds both buttons
// and drags over the screen, where an outline follows the pointer; OK stores the area. A drag
// given up with Escape puts the fields back, an area past the screen's right edge is refused
// with the page's message, and after a restart the sheet shows and keeps what was stored.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::ScreenRect;
using tamrel::testing::WaitUntil;

// The area the user draws: from (760, 560) to (1100, 700), clear of the moving square of the
// picture behind.
constexpr int kFromX = 760, kFromY = 560, kToX = 1100, kToY = 700;
constexpr char kStored[] = "760 560 340 140 340 140 1";

class ScreenAreaJourney : public ::testing::Test {
 protected:
  std::string Window() { return suite.Store().GetStringDefault("MediaSource1\\Source0", "Window", "<none>"); }

  // "Screen Capture Settings..." from the Desktop source's context menu; the sheet's window.
  unsigned long OpenSheet() {
    const unsigned long console = suite.WaitXWindow("^Tamrel$");
    if (console == 0) return 0;
    const ScreenRect c = suite.Geometry(console);
    suite.Xdo("mousemove --sync " + std::to_string(c.x + 84) + " " + std::to_string(c.y + 41) + " click 1 click 3");
    ::usleep(500 * 1000);
    // Webcast Screen Capture, Preview Video, Screen Capture Settings...
    suite.Xdo("key --delay 100 Down Down Down Return");
    const unsigned long sheet = suite.WaitXWindow("^Desktop Settings$");
    if (sheet == 0) return 0;
    suite.Xdo("windowmove --sync " + std::to_string(sheet) + " 40 60");
    WaitUntil([&] { return suite.Geometry(sheet).x == 40; }, tamrel::testing::ScaledMs(5000));
    ::usleep(500 * 1000);
    return sheet;
  }

  // Whether the screen's row from x0 to x1 at y shows the drag outline: a halftone of black and
  // white pixels that alternate.
  bool OutlineAt(int x0, int x1, int y) const {
    const std::vector<long> row = suite.PixelsIn(x0, y, x1 - x0, 1);
    if (row.size() < 8) return false;
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      const bool black = row[i] == 0, white = row[i] == 0xFFFFFF;
      if (!(black || white) || row[i] == row[i + 1]) return false;
    }
    return true;
  }

  // The left button in the page (on its hint text), then to the corner, both buttons, and over
  // the screen in a few steps; the right button still held.
  void BeginDrag(const ScreenRect& sheet) {
    suite.Xdo("mousemove --sync " + std::to_string(sheet.x + 120) + " " + std::to_string(sheet.y + 50) + " mousedown 1");
    suite.Xdo("mousemove --sync " + std::to_string(kFromX) + " " + std::to_string(kFromY) + " mousedown 3");
    for (int step = 1; step <= 4; ++step) {
      suite.Xdo("mousemove --sync " + std::to_string(kFromX + (kToX - kFromX) * step / 4) + " " +
                std::to_string(kFromY + (kToY - kFromY) * step / 4));
    }
  }

  Journey suite;
};

TEST_F(ScreenAreaJourney, TheAreaIsDrawnWithTheMouseOverTheScreen) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  const std::string before = Window();

  // The drag, with the outline on the screen while both buttons are held.
  unsigned long sheet = OpenSheet();
  ASSERT_NE(sheet, 0u) << suite.Log();
  ScreenRect s = suite.Geometry(sheet);
  suite.Screenshot("01-sheet");
  BeginDrag(s);
  EXPECT_TRUE(WaitUntil([&] { return OutlineAt(kFromX + 2, kToX - 2, kFromY) && OutlineAt(kFromX + 2, kToX - 2, kToY - 1); },
                        tamrel::testing::ScaledMs(5000)))
      << "no outline from " << kFromX << "," << kFromY << " to " << kToX << "," << kToY;
  suite.Screenshot("02-dragging");
  suite.Xdo("mouseup 3");
  suite.Xdo("mouseup 1");
  EXPECT_TRUE(WaitUntil([&] { return !OutlineAt(kFromX + 2, kToX - 2, kFromY); }, tamrel::testing::ScaledMs(5000)))
      << "the outline stayed";
  ::usleep(300 * 1000);
  suite.Screenshot("03-drawn");
  suite.Xdo("key Return");
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Desktop Settings$") == 0; }, Journey::kWaitMs));
  EXPECT_EQ(Window(), kStored) << "was " << before;

  // A drag given up with Escape: the fields show the stored area again, and OK keeps it.
  sheet = OpenSheet();
  ASSERT_NE(sheet, 0u) << suite.Log();
  s = suite.Geometry(sheet);
  suite.Screenshot("04-opened-again");
  const auto drawnFrom = [&](int x, int y) {
    suite.Xdo("mousemove --sync " + std::to_string(s.x + 120) + " " + std::to_string(s.y + 50) + " mousedown 1");
    suite.Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 3");
    suite.Xdo("mousemove --sync 1200 780");
  };
  drawnFrom(20, 20);
  ::usleep(300 * 1000);
  suite.Screenshot("05-second-drag");
  suite.Xdo("key Escape");
  EXPECT_TRUE(WaitUntil([&] { return !OutlineAt(30, 1190, 20); }, tamrel::testing::ScaledMs(5000))) << "the outline stayed";
  suite.Xdo("mouseup 3");
  suite.Xdo("mouseup 1");
  ::usleep(300 * 1000);
  suite.Screenshot("06-given-up");
  EXPECT_NE(suite.XWindow("^Desktop Settings$"), 0u) << "Escape ended the sheet, not the drag";
  suite.Xdo("key Return");
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Desktop Settings$") == 0; }, Journey::kWaitMs));
  EXPECT_EQ(Window(), kStored);

  // An area that starts on the screen and runs past its right edge (1280 wide) is refused.
  sheet = OpenSheet();
  ASSERT_NE(sheet, 0u) << suite.Log();
  suite.Xdo("key --delay 80 alt+l ctrl+a 1 2 0 0 alt+w ctrl+a 1 2 8 0 Return");
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto boxes = suite.Boxes();
        return std::find(boxes.begin(), boxes.end(), "Tamrel: Please enter an integer between 1 and 80.") != boxes.end();
      },
      Journey::kWaitMs))
      << testing::PrintToString(suite.Boxes());
  ::usleep(300 * 1000);
  suite.Screenshot("07-past-the-edge");
  EXPECT_NE(suite.XWindow("^Desktop Settings$"), 0u) << "the sheet took the area";
  suite.Xdo("key Escape");
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Desktop Settings$") == 0; }, Journey::kWaitMs));
  EXPECT_EQ(Window(), kStored);

  // After a restart the sheet shows the stored area and OK keeps it as it is.
  ASSERT_TRUE(suite.Quit()) << suite.Log();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  sheet = OpenSheet();
  ASSERT_NE(sheet, 0u) << suite.Log();
  suite.Screenshot("08-after-restart");
  suite.Xdo("key Return");
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Desktop Settings$") == 0; }, Journey::kWaitMs));
  EXPECT_EQ(Window(), kStored);
  EXPECT_TRUE(suite.Quit()) << suite.Log();
}

// A width and height typed past the screen are cut, on leaving the field, to what Left and Top
// leave of it (not to the screen's size, which OK would then refuse), and so are a width and
// height already there when a new Left or Top leaves less; OK takes them.
TEST_F(ScreenAreaJourney, AWidthAndHeightPastTheScreenAreCutToWhatLeftAndTopLeave) {
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  const struct {
    const char* keys;
    const char* stored;
  } cases[] = {
      {"alt+l ctrl+a 1 0 0 alt+t ctrl+a 1 0 0 alt+w ctrl+a 2 0 0 0 alt+h ctrl+a 3 0 0 0 Tab", "100 100 1180 700 1180 700 1"},
      {"alt+w ctrl+a 1 2 8 0 alt+h ctrl+a 8 0 0 alt+l ctrl+a 2 0 0 alt+t ctrl+a 3 0 0 Tab", "200 300 1080 500 1080 500 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    ASSERT_NE(OpenSheet(), 0u) << suite.Log();
    suite.Xdo(std::string("key --delay 80 ") + c.keys);
    ::usleep(300 * 1000);
    suite.Screenshot("cut");
    suite.Xdo("key Return");
    EXPECT_TRUE(WaitUntil([&] { return suite.XWindow("^Desktop Settings$") == 0; }, Journey::kWaitMs))
        << testing::PrintToString(suite.Boxes());
    EXPECT_EQ(Window(), c.stored);
    if (suite.XWindow("^Desktop Settings$") != 0) suite.Xdo("key Escape");
    ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Desktop Settings$") == 0; }, Journey::kWaitMs));
  }
  EXPECT_TRUE(suite.Boxes().empty()) << testing::PrintToString(suite.Boxes());
  EXPECT_TRUE(suite.Quit()) << suite.Log();
}

}  // namespace

// The main window as a user widens it: its right edge dragged to the screen's edge, the window
// moved left by its background and widened again, until it would be wider than it may be. It
// stays within its largest size, the exit stores that, and a stored position larger than the
// screen opens whole on the screen at the next start.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "Journey.h"
#include "console/app/ManagerDlg.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::ScreenRect;
using tamrel::testing::WaitUntil;

constexpr int kScreenWidth = 1280;  // the journey's X screen
constexpr int kLargestWidth = 1600;

// The place of the main window once it has stopped changing.
ScreenRect Settled(const Journey& suite) {
  const unsigned long window = suite.WaitXWindow("^Tamrel$");
  return tamrel::testing::Settled([&] { return suite.Geometry(window); });
}

// A press at (x, y), the pointer moved to (toX, toY) and released there, as a hand drags.
void Drag(const Journey& suite, int x, int y, int toX, int toY) {
  suite.Xdo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 sleep 0.2 mousemove --sync " +
            std::to_string((x + toX) / 2) + " " + std::to_string(y) + " sleep 0.2 mousemove --sync " + std::to_string(toX) +
            " " + std::to_string(toY) + " sleep 0.3 mouseup 1 sleep 0.3");
}

WindowRecord StoredRecord(Journey& suite) {
  std::uint8_t bytes[kWindowRecordSize] = {};
  platform::DWORD size = 0;
  suite.Store().GetBinary("Manager", "Position", bytes, sizeof bytes, nullptr, 0, &size);
  return WindowRecord::Decode(bytes, size);
}

bool StartConsole(Journey& suite) {
  return suite.StartTamrel() && suite.WaitConsoleShown() &&
         WaitUntil([&] { return suite.XWindow("^Tamrel$") != 0; }, Journey::kWaitMs);
}

TEST(WindowSizeJourney, TheWindowKeepsItsLargestSizeWhileDraggedAndWhenStored) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_TRUE(StartConsole(suite)) << suite.Error() << suite.Log();
  ScreenRect window = Settled(suite);
  const int height = window.h;
  // Three rounds of: the right edge to the screen's edge, then the window moved left by the
  // background of its top band.
  for (int round = 0; round < 3; ++round) {
    Drag(suite, window.x + window.w - 2, window.y + window.h / 2, kScreenWidth - 1, window.y + window.h / 2);
    window = Settled(suite);
    suite.Screenshot("widened-" + std::to_string(round));
    EXPECT_LE(window.w, kLargestWidth) << "round " << round << ": " << Describe(window);
    EXPECT_LE(window.x + window.w, kScreenWidth) << "round " << round << ": " << Describe(window);
    const int grabX = std::clamp(window.x + window.w / 2, 700, kScreenWidth - 200);
    Drag(suite, grabX, window.y + 10, grabX - 600, window.y + 10);
    window = Settled(suite);
  }
  EXPECT_EQ(window.w, kLargestWidth) << Describe(window);
  EXPECT_EQ(window.h, height) << Describe(window);
  ASSERT_TRUE(suite.Quit()) << suite.Error();
  EXPECT_EQ(StoredRecord(suite).field[3], window.w);

  // A record of a larger window than this screen holds (the window above, or one an older
  // release stored 2131 wide for this screen): whole on the screen, moved back to its left edge
  // and as wide as the screen.
  for (const int storedWidth : {kLargestWidth, 2131}) {
    SCOPED_TRACE(storedWidth);
    WindowRecord record = StoredRecord(suite);
    record.field[1] = 20;
    record.field[3] = storedWidth;
    std::uint8_t bytes[kWindowRecordSize];
    record.Encode(bytes);
    suite.Store().SetBinary("Manager", "Position", bytes, sizeof bytes);
    ASSERT_TRUE(StartConsole(suite)) << suite.Error() << suite.Log();
    window = Settled(suite);
    suite.Screenshot("from-a-record-" + std::to_string(storedWidth) + "-wide");
    EXPECT_EQ(window.x, 0) << Describe(window);
    EXPECT_EQ(window.w, kScreenWidth) << Describe(window);
    EXPECT_EQ(window.h, height) << Describe(window);
    ASSERT_TRUE(suite.Quit()) << suite.Error();
    EXPECT_EQ(StoredRecord(suite).field[3], kScreenWidth);
  }
}

}  // namespace

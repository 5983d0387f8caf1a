// The status animation's arithmetic, and the window showing it: the tray icon changes only when
// its picture does, the webcast panel follows the state.
#include <gtest/gtest.h>

#include "console/app/StatusPictures.h"

namespace {

TEST(StatusPicturesTest, TheShownFlagCyclesThroughTheFlagsPresent) {
  struct Case {
    std::uint32_t shown, all, next;
  } cases[] = {
      {0, 0, 0}, {4, 0, 0},  {0, 1, 1}, {1, 1, 1}, {0, 2, 2}, {0, 6, 2}, {2, 6, 4},
      {4, 6, 2}, {4, 7, 1},  {1, 7, 2}, {1, 5, 4}, {4, 5, 1}, {0, 4, 4}, {2, 2, 2},
      {8, 3, 1},  // a value that is no flag counts as none shown
      {1, 8, 0},  // no flag bits at all
  };
  for (const Case& c : cases) EXPECT_EQ(NextShownFlag(c.shown, c.all), c.next) << c.shown << " " << c.all;
}

TEST(StatusPicturesTest, IconsBitmapsAndCollapsedColumnsFollowTheShownFlag) {
  struct Case {
    std::uint32_t flag;
    int icon;
    unsigned int bitmap;
    int column;  // for a node in state 0x1000
  } cases[] = {{0, 0, 248, 1}, {1, 1, 249, 4}, {2, 2, 250, 5}, {4, 3, 251, 2}, {3, 0, 248, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(StatusIconIndex(c.flag), c.icon) << c.flag;
    EXPECT_EQ(WebcastBitmap(StatusIconIndex(c.flag)), c.bitmap) << c.flag;
    EXPECT_EQ(CollapsedImageColumn(c.flag, 0x1000), c.column) << c.flag;
  }
  EXPECT_EQ(WebcastBitmap(-1), 248u);
  EXPECT_EQ(WebcastBitmap(4), 248u);
}

}  // namespace

/*
 * Tests how a sensitivity slider becomes a match threshold and a cell fraction, and how a count of
 * changed cells becomes a level and then a severity. The cellFraction from
 * ThresholdsForSensitivity goes to MinimumChangedCells and LevelFromChangedCells, so those checks
 * also depend on the slider mapping. The severity bands and the way back from threshold to slider
 * get tests of their own.
 */
#include "motiondetect/MotionLevel.h"

#include <gtest/gtest.h>

namespace {

TEST(MotionLevel, LevelTableForFourHundredCellsAndMinimumThree) {
  // Sensitivity 500 gives Nmin 3 on the 20 x 20 grid.
  const double fraction = ThresholdsForSensitivity(500).cellFraction;
  ASSERT_EQ(MinimumChangedCells(20, 20, fraction), 3);
  struct Case { int first, last, level; };
  // Levels do not rise steadily with the count: 3 cells give 4, yet 4 to 10 give 1. Counts between
  // the ranges, such as 35 to 39, are not checked.
  for (const Case& c : {Case{0, 2, 0}, Case{3, 3, 4}, Case{4, 10, 1}, Case{11, 11, 11}, Case{12, 12, 10},
                        Case{13, 33, 9}, Case{34, 34, 21}, Case{40, 40, 20}, Case{46, 46, 19}, Case{55, 55, 18},
                        Case{63, 400, 17}}) {
    for (int n = c.first; n <= c.last; ++n)
      EXPECT_EQ(LevelFromChangedCells(n, 400, 20, 20, fraction), c.level) << "N = " << n;
  }
}

TEST(MotionLevel, SeverityBands) {
  for (auto [level, severity] : {std::pair{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}, {24, 3},
                                 {kNoBandMatched, 0}, {25, 0}})
    EXPECT_EQ(SeverityOfLevel(level), severity) << level;
}

TEST(MotionLevel, SensitivityMapping) {
  struct Case { int slider; double threshold; int minimum; };
  for (const Case& c : {Case{1000, 0.85, 1}, Case{920, 0.75, 3}, Case{500, 0.225, 3}, Case{0, -0.4, 9},
                        Case{-50, -0.4, 9}, Case{5000, 0.85, 1}}) {
    const SensitivityThresholds t = ThresholdsForSensitivity(c.slider);
    EXPECT_NEAR(t.matchThreshold, c.threshold, 1e-12) << c.slider;
    // At slider 0 the fraction is 0.0249984, so 400 cells give 9.99936 and the minimum is 9: cut,
    // not rounded.
    EXPECT_EQ(MinimumChangedCells(20, 20, t.cellFraction), c.minimum) << c.slider;
  }
  EXPECT_NEAR(ThresholdsForSensitivity(1000).cellFraction, 0.003, 1e-12);
  EXPECT_NEAR(ThresholdsForSensitivity(500).cellFraction, 0.008 + 0.02656 * 0.175 * 0.175, 1e-12);
  EXPECT_NEAR(ThresholdsForSensitivity(0).cellFraction, 0.008 + 0.02656 * 0.64, 1e-12);
  EXPECT_DOUBLE_EQ(ThresholdsForSensitivity(700).cellFraction, 0.008);
}

TEST(MotionLevel, SliderReadBackFromStoredThreshold) {
  EXPECT_EQ(SensitivityForMatchThreshold(0.225), 500);
  EXPECT_EQ(SensitivityForMatchThreshold(0.75), 920);
  // Truncation: a stored threshold can read back one below the slider that wrote it.
  int below = 0;
  for (int s = 0; s <= 1000; ++s) {
    const int back = SensitivityForMatchThreshold(ThresholdsForSensitivity(s).matchThreshold);
    EXPECT_TRUE(back == s || back == s - 1) << s;
    below += back == s - 1;
  }
  // At least one position must read back lower, so a change from truncation to rounding fails
  // here.
  EXPECT_GT(below, 0);
}

TEST(MotionLevel, EmptyCountNeverReports) {
  // A mask with no active cell: T = 0, N = 0, Nmin >= 1.
  for (int slider : {0, 500, 1000}) EXPECT_EQ(LevelFromChangedCells(0, 0, 20, 20, ThresholdsForSensitivity(slider).cellFraction), 0);
}

}  // namespace

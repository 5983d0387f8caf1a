#pragma once
// The level value of a comparison and the sensitivity slider: pure arithmetic shared by the
// detector, its setup dialog and the region editor.

// Level value when no band matched (a count below every threshold of its band).
constexpr int kNoBandMatched = static_cast<int>(0xFFFF0000u);

// Slider range of the sensitivity ("Less" 0 to "More" 1000) and the engine's default.
constexpr int kMinSensitivity = 0;
constexpr int kMaxSensitivity = 1000;
constexpr int kDefaultSensitivity = 920;

// The pair of thresholds a slider position sets.
struct SensitivityThresholds {
  double matchThreshold = 0.75;  // a cell correlating at least this much is unchanged
  double cellFraction = 0.008;   // fraction of the cells that must change before any level
};

// Thresholds for a slider position (clamped to 0..1000): t = s * 0.00125 - 0.4, and the cell
// fraction rises above 0.008 for low positions and falls below it for high ones.
SensitivityThresholds ThresholdsForSensitivity(int slider);

// Slider position of a match threshold: trunc((t + 0.4) * 800); can be one below the position
// that produced t.
int SensitivityForMatchThreshold(double matchThreshold);

// Nmin: trunc(columns * cellFraction * rows), the product taken in that order.
int MinimumChangedCells(int columns, int rows, double cellFraction);

// The level value for `changed` cells of `counted` (T) on a columns x rows grid: 0 below Nmin,
// else 1..24 (severity (value + 7) / 8: 1 slight, 2 moderate, 3 severe), or kNoBandMatched.
// Within a band the value falls as the count grows, by design.
int LevelFromChangedCells(int changed, int counted, int columns, int rows, double cellFraction);

// Severity of a level value: 0 for 0 (and for values outside 1..24), 1 to 3 otherwise.
int SeverityOfLevel(int level);

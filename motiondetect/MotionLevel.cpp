/*
 * Turns a slider position into a pair of thresholds, and a count of changed cells into a level.
 * The slider sets the match threshold linearly, and the cell fraction follows from that threshold.
 * The fraction gives the minimum count, which gates the levels and scales the lower ones.
 */
#include "motiondetect/MotionLevel.h"

#include <algorithm>
#include <cmath>

SensitivityThresholds ThresholdsForSensitivity(int slider) {
  const int s = std::clamp(slider, kMinSensitivity, kMaxSensitivity);
  SensitivityThresholds out;
  const double t = s * 0.00125 - 0.4;
  out.matchThreshold = t;
  // Position 1000 gives t = 0.85 and a fraction of 0.003; position 0 gives t = -0.4 and about
  // 0.025.
  if (t > 0.75)
    out.cellFraction = 0.008 - (t - 0.75) * 0.05;
  else if (t < 0.4)
    out.cellFraction = 0.008 + 0.02656 * (t - 0.4) * (t - 0.4);
  else
    out.cellFraction = 0.008;
  return out;
}

int SensitivityForMatchThreshold(double t) {
  // Extended precision, as the stored values were made with: in plain double arithmetic 0.75
  // would read back as 919.99999... and truncate to 919 instead of 920.
  const long double position = (static_cast<long double>(t) + static_cast<long double>(0.4)) * 800.0L;
  if (!std::isfinite(position)) return kDefaultSensitivity;
  return static_cast<int>(std::clamp(std::trunc(position), -1e9L, 1e9L));
}

int MinimumChangedCells(int columns, int rows, double cellFraction) {
  const double product = columns * cellFraction * rows;
  if (!std::isfinite(product)) return 0;
  return static_cast<int>(std::clamp(std::trunc(product), -1e9, 1e9));
}

int LevelFromChangedCells(int n, int total, int columns, int rows, double cellFraction) {
  const int nMin = MinimumChangedCells(columns, rows, cellFraction);
  if (n < nMin) return 0;
  // With 400 counted cells and a minimum of 3, the bands split at 33 and 10: 63 changed cells give
  // 17, 34 give 21 and 3 give 4.
  const double t6 = total / 6.0, t12 = total / 12.0;
  if (n > total / 12) {
    for (int i = 7; i >= 0; --i)
      if (n > (i * t6 + t12) / 8.0) return 24 - i;
  }
  const double s = std::sqrt(static_cast<double>(static_cast<long long>(total) * nMin / 12));
  if (n > s) {
    for (int i = 7; i >= 0; --i)
      if (n > (i * s + t12) / 8.0) return 16 - i;
  }
  for (int i = 7; i >= 0; --i)
    if (n > (i * nMin + s) / 8.0) return 8 - i;
  // Reached, for example, by 0 changed cells when the minimum is 0.
  return kNoBandMatched;
}

int SeverityOfLevel(int level) { return level >= 1 && level <= 24 ? (level + 7) / 8 : 0; }

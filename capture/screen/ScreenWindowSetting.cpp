/*
 * Turns a stored text into a screen area with an output size. The numbers go into an array first
 * and are then checked by range, and the setting is filled only after the checks pass, so a bad
 * text gives the whole default and not a mix.
 */
#include "capture/screen/ScreenWindowSetting.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Up to `count` numbers of the text; returns how many were read.
int ReadNumbers(std::string_view text, long* values, int count) {
  const std::string copy(text);  // strtol needs a terminated text
  const char* p = copy.c_str();
  int read = 0;
  while (read < count) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 0);
    // strtol leaves end at p when no number starts there. The int limits matter where long is
    // wider, since the values are cast to int later.
    if (end == p || errno == ERANGE || value < INT_MIN || value > INT_MAX) break;
    values[read++] = value;
    p = end;
  }
  return read;
}

bool InRange(long value, long low, long high) { return value >= low && value <= high; }

}  // namespace

ScreenWindowSetting ParseScreenWindow(std::string_view text) {
  const ScreenWindowSetting fallback;
  long v[7] = {0, 0, 0, 0, 0, 0, fallback.flag};
  if (ReadNumbers(text, v, 7) < 6) return fallback;
  const long maxSize = platform::kMaxImageDimension;
  if (!InRange(v[0], -kScreenWindowCoordinateMax, kScreenWindowCoordinateMax) ||
      !InRange(v[1], -kScreenWindowCoordinateMax, kScreenWindowCoordinateMax) || !InRange(v[2], 1, maxSize) ||
      !InRange(v[3], 1, maxSize) || !InRange(v[4], 0, maxSize) || !InRange(v[5], 0, maxSize)) {
    return fallback;
  }
  ScreenWindowSetting setting;
  setting.area = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
  // One zero is enough: an area of 640 x 480 with an output of 320 x 0 gives 640 x 480.
  const bool noOutput = v[4] == 0 || v[5] == 0;
  setting.outputWidth = noOutput ? setting.area.width : static_cast<int>(v[4]);
  setting.outputHeight = noOutput ? setting.area.height : static_cast<int>(v[5]);
  setting.flag = static_cast<int>(v[6]);
  return setting;
}

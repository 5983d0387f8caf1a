#pragma once
// The "Window" value of a screen source (REG_SZ, at most 250 bytes), written by the main
// program's screen-capture settings page: seven numbers separated by blanks, each read with its
// base detected ("0x" hexadecimal, a leading 0 octal, else decimal): x, y, width, height,
// output width, output height and a flag (not used by the capture). Default
// "0 0 320 240 320 240 1".

#include <string_view>

#include "platform/imaging/Image.h"

inline constexpr char kScreenWindowValue[] = "Window";
inline constexpr char kScreenWindowDefault[] = "0 0 320 240 320 240 1";
inline constexpr std::size_t kScreenWindowTextMax = 250;

struct ScreenWindowSetting {
  platform::Rect area{0, 0, 320, 240};  // screen pixels
  int outputWidth = 320;
  int outputHeight = 240;
  int flag = 1;

  bool Resizes() const { return area.width != outputWidth || area.height != outputHeight; }
};

// The setting of a stored text. A text with fewer than six numbers, an area or output size
// outside 1..platform::kMaxImageDimension or a corner beyond +-kScreenWindowCoordinateMax reads
// as the default; an output size of 0 means the area's size (no resize). The seventh number
// keeps its default when absent.
inline constexpr int kScreenWindowCoordinateMax = 1 << 20;
ScreenWindowSetting ParseScreenWindow(std::string_view text);

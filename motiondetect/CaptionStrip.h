#pragma once
// The caption strip of a thumbnail on an event's sheet: the frame's date and time in cyan on
// black, and a dot in the colour of the frame's motion level. Drawn with the detector's own
// small pixel font, so that it needs no display and looks the same on every computer.

#include <ctime>
#include <string>

#include "platform/imaging/Image.h"

inline constexpr int kCaptionWidth = 140;
inline constexpr int kCaptionHeight = 14;

// "%x %X" of the local time in the C locale: "03/28/02 23:10:43".
std::string CaptionDate(std::time_t time);  // "03/28/02"
std::string CaptionTime(std::time_t time);  // "23:10:43"

// The dot colour of a motion value: level (value + 7) / 8 clamped to 0..3, black for none,
// yellow, orange and red for slight, moderate and severe.
struct CaptionColour {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const CaptionColour&) const = default;
};
CaptionColour LevelColour(int motionValue);

// Draws the strip into `strip` (a 3-channel R,G,B image of kCaptionWidth x kCaptionHeight):
// black, the text from (3, 2), the dot in the box (126, 2)-(135, 11) with a black outline.
// False when the image is not of that shape.
bool DrawCaptionStrip(platform::Image& strip, std::time_t time, int motionValue);

// Draws `text` with the pixel font (digits, '/', ':' and blanks; other characters are left
// blank) at (x, y) of a 3-channel R,G,B image, clipped to it; 6 pixels per character, 7 rows.
void DrawCaptionText(platform::Image& image, int x, int y, const std::string& text, CaptionColour colour);

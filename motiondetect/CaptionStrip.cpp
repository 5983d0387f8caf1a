/*
 * Renders the caption strip straight into image bytes. DrawCaptionStrip blackens the rows, has
 * DrawCaptionText stamp the formatted local date and time from a built-in bitmap font, then paints
 * the level dot on top. Text and dot both end in PutPixel, which does the clipping, so a drawing
 * position may lie partly outside the image. Nothing is kept between calls except the constant
 * glyph tables.
 */
#include "motiondetect/CaptionStrip.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "motiondetect/MotionLevel.h"

namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// One blank column separates glyphs. The strip's 17 characters start at x = 3, so the last glyph
// starts at 3 + 16 * 6 = 99 and ends at 103, clear of the dot at 126.
constexpr int kAdvance = 6;

// Rows top to bottom, bit 4 the leftmost pixel.
using Glyph = std::array<std::uint8_t, kGlyphHeight>;

const Glyph* GlyphOf(char c) {
  static const Glyph kDigits[10] = {
      {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},  // 0
      {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},  // 1
      {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},  // 2
      {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},  // 3
      {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},  // 4
      {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},  // 5
      {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},  // 6
      {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},  // 7
      {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},  // 8
      {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},  // 9
  };
  static const Glyph kSlash = {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10};
  static const Glyph kColon = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
  if (c >= '0' && c <= '9') return &kDigits[c - '0'];
  if (c == '/') return &kSlash;
  if (c == ':') return &kColon;
  return nullptr;
}

void PutPixel(platform::Image& image, int x, int y, CaptionColour colour) {
  // Writes three bytes per pixel, so callers must have checked for a 3-channel image first.
  if (x < 0 || y < 0 || x >= image.Width() || y >= image.Height()) return;
  std::uint8_t* p = image.Row(y) + 3 * x;
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

std::tm LocalTime(std::time_t time) {
  // Zeroed first, so a failed conversion still leaves defined fields. The reentrant call avoids
  // the static buffer that localtime shares between threads.
  std::tm local{};
  ::localtime_r(&time, &local);
  return local;
}

std::string TwoDigitTriple(int a, int b, int c, char separator) {
  // The width 2 is only a minimum: three ints of up to 11 characters, two separators and the
  // terminator take 36 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", a, separator, b, separator, c);
  return text;
}

// The ellipse of a box with exclusive right and bottom edges, sampled at pixel centres.
bool InsideEllipse(double px, double py, int left, int top, int right, int bottom) {
  // For the box 126..135 the centre is 130.5 and the radius 4.5, so pixel 130, sampled at 130.5,
  // lies exactly in the middle. The box must not be empty, as both radii are divisors.
  const double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  const double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  const double dx = (px - cx) / rx, dy = (py - cy) / ry;
  return dx * dx + dy * dy <= 1.0;
}

}  // namespace

std::string CaptionDate(std::time_t time) {
  const std::tm t = LocalTime(time);
  // tm_mon counts from 0 and tm_year from 1900: the year 2002 is stored as 102 and prints as 02.
  return TwoDigitTriple(t.tm_mon + 1, t.tm_mday, t.tm_year % 100, '/');
}

std::string CaptionTime(std::time_t time) {
  const std::tm t = LocalTime(time);
  return TwoDigitTriple(t.tm_hour, t.tm_min, t.tm_sec, ':');
}

CaptionColour LevelColour(int motionValue) {
  switch (SeverityOfLevel(motionValue)) {
    case 1:
      return {255, 255, 0};
    case 2:
      return {255, 128, 0};
    case 3:
      return {255, 0, 0};
    default:
      return {0, 0, 0};
  }
}

void DrawCaptionText(platform::Image& image, int x, int y, const std::string& text, CaptionColour colour) {
  if (image.Channels() != 3) return;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Glyph* glyph = GlyphOf(text[i]);
    // The position comes from the index i, so a skipped character still takes up its six columns.
    if (!glyph) continue;
    const int left = x + static_cast<int>(i) * kAdvance;
    for (int row = 0; row < kGlyphHeight; ++row)
      for (int column = 0; column < kGlyphWidth; ++column)
        if ((*glyph)[static_cast<std::size_t>(row)] & (0x10 >> column)) PutPixel(image, left + column, y + row, colour);
  }
}

bool DrawCaptionStrip(platform::Image& strip, std::time_t time, int motionValue) {
  if (strip.Width() != kCaptionWidth || strip.Height() != kCaptionHeight || strip.Channels() != 3) return false;
  for (int y = 0; y < kCaptionHeight; ++y) std::fill_n(strip.Row(y), 3 * kCaptionWidth, std::uint8_t{0});
  DrawCaptionText(strip, 3, 2, CaptionDate(time) + " " + CaptionTime(time), CaptionColour{0, 255, 255});

  // The level dot: filled with the level's colour, outlined with a one-pixel black pen.
  constexpr int kLeft = 126, kTop = 2, kRight = 135, kBottom = 11;
  const CaptionColour fill = LevelColour(motionValue);
  auto inside = [&](int x, int y) { return InsideEllipse(x + 0.5, y + 0.5, kLeft, kTop, kRight, kBottom); };
  for (int y = kTop; y < kBottom; ++y)
    for (int x = kLeft; x < kRight; ++x) {
      if (!inside(x, y)) continue;
      // A pixel belongs to the outline when one of its four direct neighbours is outside the
      // ellipse: (126, 6) is inside but (125, 6) is not, so (126, 6) turns black.
      const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
      PutPixel(strip, x, y, edge ? CaptionColour{} : fill);
    }
  return true;
}

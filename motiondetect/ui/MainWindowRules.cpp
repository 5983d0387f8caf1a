/*
 * Holds the main window's calculations as free functions that keep no state and work on their
 * arguments alone. For the overlay, CellOverlayEdges turns cell codes into lines and
 * DrawOverlayLines puts them into pixels. ChangedPixels and OverlayChange find what differs
 * between two pictures or two code tables, and Bounding joins such rectangles. The rest converts
 * window positions, the log address and packed message words.
 */
#include "motiondetect/ui/MainWindowRules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

std::vector<OverlayLine> CellOverlayEdges(const std::vector<std::uint32_t>& cells, int columns, int rows, std::uint32_t code,
                                          int width, int height) {
  std::vector<OverlayLine> lines;
  if (columns <= 0 || rows <= 0 || cells.size() != static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows)) {
    return lines;
  }
  auto at = [&](int r, int c) { return cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c)]; };
  for (int r = 0; r < rows; ++r) {
    // Multiplying before dividing makes neighbours share their edge without gaps: a height of 100
    // in 3 rows gives edges at 0, 33, 66 and 100.
    const int y0 = height * r / rows;
    const int y1 = height * (r + 1) / rows;
    for (int c = 0; c < columns; ++c) {
      if (at(r, c) != code) continue;
      const int x0 = width * c / columns;
      const int x1 = width * (c + 1) / columns;
      if (r > 0 && at(r - 1, c) != code) lines.push_back({x0, y0, x1, y0});
      if (r + 1 < rows && at(r + 1, c) != code) lines.push_back({x0, y1, x1, y1});
      if (c > 0 && at(r, c - 1) != code) lines.push_back({x0, y0, x0, y1});
      if (c + 1 < columns && at(r, c + 1) != code) lines.push_back({x1, y0, x1, y1});
    }
  }
  return lines;
}

bool DrawOverlayLines(std::uint32_t* pixels, int width, int height, int rowPixels, const std::vector<OverlayLine>& lines,
                      std::uint32_t colour) {
  // Every line is checked before the first pixel is written, so a refusal leaves the picture
  // untouched.
  for (const OverlayLine& line : lines) {
    if (line.x0 != line.x1 && line.y0 != line.y1) return false;
  }
  for (const OverlayLine& line : lines) {
    // A line wholly outside the picture gets a start beyond its end, and the loops below then draw
    // nothing.
    const int xa = std::max(std::min(line.x0, line.x1), 0), xb = std::min(std::max(line.x0, line.x1), width - 1);
    const int ya = std::max(std::min(line.y0, line.y1), 0), yb = std::min(std::max(line.y0, line.y1), height - 1);
    for (int y = ya; y <= yb; ++y) {
      std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * rowPixels;
      for (int x = xa; x <= xb; ++x) row[x] = colour;
    }
  }
  return true;
}

PixelRect ChangedPixels(const std::uint8_t* before, std::size_t beforeStride, const std::uint8_t* after,
                        std::size_t afterStride, int width, int height, int pixelBytes) {
  if (width <= 0 || height <= 0 || pixelBytes <= 0) return {};
  const int rowBytes = width * pixelBytes;
  constexpr int kRun = 128;  // bytes compared at a time while looking for the ends
  int top = -1, bottom = -1;
  // These starting values make the first differing row get searched from both ends; later rows are
  // searched only outside the span already found.
  int left = rowBytes, right = -1;  // the first and last byte found different
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* a = before + static_cast<std::size_t>(y) * beforeStride;
    const std::uint8_t* b = after + static_cast<std::size_t>(y) * afterStride;
    if (std::memcmp(a, b, static_cast<std::size_t>(rowBytes)) == 0) continue;
    if (top < 0) top = y;
    bottom = y;
    // Only what widens the rectangle needs looking at, a run of bytes at a time.
    int x = 0;
    while (x < left) {
      const int run = std::min(kRun, left - x);
      // A run known to differ guarantees that the byte search inside it stops before the run's
      // end.
      if (std::memcmp(a + x, b + x, static_cast<std::size_t>(run)) != 0) {
        while (a[x] == b[x]) ++x;
        break;
      }
      x += run;
    }
    left = std::min(left, x);
    x = rowBytes;  // one past the last byte not yet known to be alike
    while (x - 1 > right) {
      const int run = std::min(kRun, x - 1 - right);
      if (std::memcmp(a + x - run, b + x - run, static_cast<std::size_t>(run)) != 0) {
        while (a[x - 1] == b[x - 1]) --x;
        break;
      }
      x -= run;
    }
    right = std::max(right, x - 1);
  }
  if (top < 0) return {};
  // Bytes become whole pixels: with 4-byte pixels, differences from byte 10 to byte 21 give the
  // pixels 2 to 5, a width of 4.
  const int first = left / pixelBytes, last = right / pixelBytes;
  return {first, top, last - first + 1, bottom - top + 1};
}

PixelRect OverlayChange(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after, int columns,
                        int rows, int width, int height) {
  if (width <= 0 || height <= 0 || before == after) return {};
  const std::size_t cells = columns > 0 && rows > 0 ? static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) : 0;
  // Tables that do not fit the grid cannot be compared cell by cell, so everything counts as
  // changed.
  if (cells == 0 || before.size() != cells || after.size() != cells) return {0, 0, width, height};
  PixelRect changed;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) + static_cast<std::size_t>(c);
      if (before[at] == after[at]) continue;
      // The cell's lines as CellOverlayEdges places them, both ends included, within the picture.
      const int x0 = width * c / columns, x1 = std::min(width * (c + 1) / columns, width - 1);
      // The far edge is a pixel that belongs to the rectangle, hence the + 1 in its size; the last
      // row's edge would fall just below the picture and is drawn back by one.
      const int y0 = height * r / rows, y1 = std::min(height * (r + 1) / rows, height - 1);
      changed = Bounding(changed, {x0, y0, x1 - x0 + 1, y1 - y0 + 1});
    }
  }
  return changed;
}

PixelRect Bounding(const PixelRect& a, const PixelRect& b) {
  // Because an empty rectangle returns the other unchanged, a union can be built up from a default
  // PixelRect.
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

std::string ViewLogsUrl(int port) {
  char host[32];
  if (port == 80) {
    std::snprintf(host, sizeof host, "127.0.0.1");
  } else {
    std::snprintf(host, sizeof host, "127.0.0.1:%d", port);
  }
  return std::string("http://") + host + "/cgi/nph-mlog.exe?-index";
}

platform::DWORD PositionToPerMille(int coordinate, int screenExtent) {
  if (screenExtent <= 0) return 0;
  // The product is made in 64 bits and the division rounds down: 500 on a screen of 1920 is saved
  // as 260 and comes back as 499.
  return static_cast<platform::DWORD>(static_cast<long long>(std::max(coordinate, 0)) * 1000 / screenExtent);
}

int PositionFromPerMille(platform::DWORD perMille, int screenExtent) {
  // A stored value beyond the screen is kept on it.
  const long long value = std::min<long long>(perMille, 1000);
  return static_cast<int>(value * screenExtent / 1000);
}

NewProfileRequest DecodeNewProfileRequest(platform::WPARAM flags, platform::LPARAM preset) {
  NewProfileRequest request;
  // Bit 0x8000 is tested apart from the low 15 bits, so 0x8002 means device 9, input 1, without a
  // start.
  request.start = (flags & 0x8000) == 0;
  if ((flags & 0x7FFF) == 2) {
    request.device = 9;
    request.input = 1;
  } else {
    // The high word is read as signed, so 0xFFFF becomes device -1, while the input stays
    // unsigned.
    request.device = static_cast<std::int16_t>(platform::HIWORD(static_cast<std::uintptr_t>(preset)));
    request.input = platform::LOWORD(static_cast<std::uintptr_t>(preset));
  }
  return request;
}

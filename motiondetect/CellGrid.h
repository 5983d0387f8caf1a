#pragma once
// The cell grid of the motion detector: how the watched part of a frame is divided into
// columns x rows cells, which cells are compared (region type, rectangle, mask, dejitter
// margin), and how many cells count towards the level. Pure functions over plain values; the
// detector keeps the result under its grid lock.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/imaging/Image.h"

// "ROI Type" of a profile.
enum class RegionType : int {
  kWholeFrame = 0,
  kWatchRectangle = 1,
  kIgnoreRectangle = 2,
  kMask = 3,
};

// The region mask: 80 x 60 samples, row by row, 1 watched and 0 ignored.
constexpr int kMaskWidth = 80;
constexpr int kMaskHeight = 60;
using RegionMask = std::array<std::uint8_t, kMaskWidth * kMaskHeight>;
// A mask with every sample watched.
RegionMask FullRegionMask();

// Rows of pixels that dejitter keeps out of the grid at the top and at the bottom.
constexpr int kDejitterMargin = 4;

// A rectangle in inclusive pixel coordinates (left..right, top..bottom).
struct GridRectangle {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const GridRectangle&) const = default;
};

// One part of a span: first coordinate and length.
struct SpanPart {
  int start = 0;
  int length = 0;
  bool operator==(const SpanPart&) const = default;
};

// The n parts of the span a..b: part j starts at a + trunc(s * j / n) and is
// trunc(s * (j + 1) / n) - trunc(s * j / n) long, s = b - a; b itself is never covered.
// Appends to out; n <= 0 appends nothing.
void PartitionSpan(int a, int b, int n, std::vector<SpanPart>& out);

// Three band counts balanced to the given total: while the sum is too large the strictly
// largest count drops by one (the third when none is strictly largest); while too small the
// strictly smallest grows (again the third otherwise).
struct BandCounts {
  int k1 = 0;
  int k2 = 0;
  int k3 = 0;
  bool operator==(const BandCounts&) const = default;
};
BandCounts BalanceBands(BandCounts counts, int total);

// Everything the layout depends on. The mask is read only for RegionType::kMask.
struct GridGeometry {
  int width = 320;
  int height = 240;
  int columns = 20;
  int rows = 20;
  RegionType regionType = RegionType::kWholeFrame;
  GridRectangle rectangle{0, 0, 319, 239};
  bool dejitter = false;
};

// The laid-out grid: rows x columns cells row by row, each with its active flag (1 = compared).
// countedCells is T, the number of cells the level counts: the active cells for a mask,
// columns x rows otherwise.
struct CellLayout {
  std::vector<platform::Rect> cells;
  std::vector<std::uint8_t> active;
  int countedCells = 0;
};

// Smallest frame the grid accepts: the dejitter probes read pixel column 35, and the row spans
// need room for the margins.
constexpr int kMinFrameWidth = 40;
constexpr int kMinFrameHeight = 30;

// True when the geometry can be laid out: frame size within kMinFrame*..Image::kMaxDimension,
// columns and rows 1..1024.
bool ValidGridGeometry(const GridGeometry& geometry);

// The rectangle clipped into the frame with left <= right and top <= bottom.
GridRectangle ClipRectangle(const GridRectangle& rectangle, int width, int height);

// Lays out the cells. An invalid geometry gives an empty layout (no cells, T = 0).
CellLayout LayoutCells(const GridGeometry& geometry, const RegionMask& mask);

// The number of cells a mask leaves active on a columns x rows grid (a cell is active when more
// than half of the mask samples it covers are watched). The region editor compares this with
// MinimumChangedCells to warn that a mask can never report motion.
int CountActiveMaskCells(const RegionMask& mask, int columns, int rows);

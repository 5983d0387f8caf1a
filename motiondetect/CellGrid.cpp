/*
 * Turns a region type, a rectangle and a grid size into pixel cells with active flags. LayoutCells
 * divides the rows and the columns separately with PartitionSpan, crosses the two axes into cells,
 * then clears flags from the ignore rectangle or the mask vote. For an ignore rectangle,
 * IgnoreAxis puts cell borders on the rectangle's edges, so that no cell straddles them. The
 * geometry is checked first, because the helpers divide by the grid and frame sizes.
 */
#include "motiondetect/CellGrid.h"

#include <algorithm>

namespace {

constexpr int kMaxGridSide = 1024;

// The cell parts along one axis and the range [insideFirst, insideEnd) of parts that lie inside
// an ignore rectangle.
struct AxisLayout {
  std::vector<SpanPart> parts;
  // Equal bounds mean that no part of this axis is inside, and then no cell gets ignored.
  int insideFirst = 0;
  int insideEnd = 0;
};

// Always exactly n parts: a degenerate band count can leave the partition short or long.
void FitParts(std::vector<SpanPart>& parts, int n, int end) {
  // LayoutCells indexes one part per row and column, so a short list would be read past its end.
  // Missing parts become empty ones at the end coordinate; surplus ones are dropped from the back.
  parts.resize(static_cast<std::size_t>(n), SpanPart{end, 0});
}

// The axis of an ignore rectangle lo..hi on a frame side of `side` pixels with n cells; the third
// band's count divides by `thirdDivisor` (the frame side for rows, side - 1 for columns).
AxisLayout IgnoreAxis(int n, int side, int lo, int hi, int thirdDivisor) {
  AxisLayout axis;
  const long long last = side - 1;
  if (lo == 0) {
    // Cells are shared out in proportion to length: 20 rows on 240 pixels with hi = 119 give k =
    // 2380 / 239 = 9 rows inside and 11 below. A rectangle spanning the whole side also comes
    // here, with k = n, so all parts are inside.
    const int k = static_cast<int>(n * static_cast<long long>(hi) / last);
    PartitionSpan(0, hi, k, axis.parts);
    PartitionSpan(hi, side - 1, n - k, axis.parts);
    axis.insideFirst = 0;
    axis.insideEnd = k;
  } else if (hi == side - 1) {
    const int k = static_cast<int>(n * static_cast<long long>(lo) / last);
    PartitionSpan(0, lo, k, axis.parts);
    PartitionSpan(lo, side - 1, n - k, axis.parts);
    axis.insideFirst = k;
    axis.insideEnd = n;
  } else {
    BandCounts b{static_cast<int>(n * static_cast<long long>(lo) / last),
                 static_cast<int>(n * static_cast<long long>(hi - lo) / last),
                 static_cast<int>(n * static_cast<long long>(side - hi) / thirdDivisor)};
    // A thin band would round down to no cells, leaving its pixels out of the grid; balancing can
    // still take the cell back when n is below 3.
    b.k1 = std::max(b.k1, 1);
    b.k2 = std::max(b.k2, 1);
    b.k3 = std::max(b.k3, 1);
    // Truncation can lose cells: 20 columns on 320 pixels with the rectangle at 100..200 give 6, 6
    // and 7. The sum is one short and no count is strictly smallest, so the third grows to 8.
    b = BalanceBands(b, n);
    PartitionSpan(0, lo, b.k1, axis.parts);
    PartitionSpan(lo, hi, b.k2, axis.parts);
    PartitionSpan(hi, side - 1, b.k3, axis.parts);
    // Balancing can push a count below zero, and PartitionSpan appends nothing for it; taking it
    // as 0 keeps the range in step with the parts.
    axis.insideFirst = std::max(b.k1, 0);
    axis.insideEnd = std::max(b.k1, 0) + std::max(b.k2, 0);
  }
  FitParts(axis.parts, n, side - 1);
  return axis;
}

bool Inside(const AxisLayout& axis, int i) { return i >= axis.insideFirst && i < axis.insideEnd; }

// The vote of the mask samples under cell (r, c): more than half of them watched.
bool MaskCellActive(const RegionMask& mask, int r, int c, int rows, int columns) {
  // Neighbouring cells share their bounds, so no sample is counted twice. A 20 x 20 grid has 4 x 3
  // samples per cell. On a grid finer than the mask a cell may cover none: with 100 columns,
  // column 0 runs from 0 to 80 / 100 = 0 and stays inactive.
  const int y0 = kMaskHeight * r / rows, y1 = (kMaskHeight * r + kMaskHeight) / rows;
  const int x0 = kMaskWidth * c / columns, x1 = (kMaskWidth * c + kMaskWidth) / columns;
  int watched = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) watched += mask[static_cast<std::size_t>(y * kMaskWidth + x)] != 0;
  // Of 12 samples, 6 watched are not enough and 7 are.
  return watched > (y1 - y0) * (x1 - x0) / 2;
}

}  // namespace

RegionMask FullRegionMask() {
  RegionMask mask;
  mask.fill(1);
  return mask;
}

void PartitionSpan(int a, int b, int n, std::vector<SpanPart>& out) {
  if (n <= 0) return;
  const long long s = static_cast<long long>(b) - a;
  for (int j = 0; j < n; ++j) {
    // Both ends come from the same formula, so the parts join without gaps and the rounding is
    // spread out: 0..239 in 20 parts starts with lengths 11 and 12. With more parts than pixels
    // some have length 0.
    const long long from = s * j / n;
    const long long to = s * (j + 1) / n;
    out.push_back({a + static_cast<int>(from), static_cast<int>(to - from)});
  }
}

BandCounts BalanceBands(BandCounts c, int total) {
  // Each step moves the sum by one towards the total, so this ends.
  while (c.k1 + c.k2 + c.k3 != total) {
    const int step = c.k1 + c.k2 + c.k3 > total ? -1 : 1;
    const bool grow = step > 0;
    auto beats = [grow](int x, int y) { return grow ? x < y : x > y; };
    if (beats(c.k1, c.k2) && beats(c.k1, c.k3))
      c.k1 += step;
    else if (beats(c.k2, c.k1) && beats(c.k2, c.k3))
      c.k2 += step;
    else
      c.k3 += step;
  }
  return c;
}

bool ValidGridGeometry(const GridGeometry& g) {
  return g.width >= kMinFrameWidth && g.height >= kMinFrameHeight && g.width <= platform::Image::kMaxDimension &&
         g.height <= platform::Image::kMaxDimension && g.columns >= 1 && g.rows >= 1 && g.columns <= kMaxGridSide &&
         g.rows <= kMaxGridSide;
}

GridRectangle ClipRectangle(const GridRectangle& r, int width, int height) {
  GridRectangle c;
  // Ordering the corners first accepts a rectangle given backwards. Width and height must be at
  // least 1, since std::clamp needs an ordered range.
  c.left = std::clamp(std::min(r.left, r.right), 0, width - 1);
  c.right = std::clamp(std::max(r.left, r.right), 0, width - 1);
  c.top = std::clamp(std::min(r.top, r.bottom), 0, height - 1);
  c.bottom = std::clamp(std::max(r.top, r.bottom), 0, height - 1);
  return c;
}

int CountActiveMaskCells(const RegionMask& mask, int columns, int rows) {
  // This entry point does not go through ValidGridGeometry, so it guards the divisions itself.
  if (columns < 1 || rows < 1 || columns > kMaxGridSide || rows > kMaxGridSide) return 0;
  int active = 0;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) active += MaskCellActive(mask, r, c, rows, columns);
  return active;
}

CellLayout LayoutCells(const GridGeometry& g, const RegionMask& mask) {
  CellLayout layout;
  if (!ValidGridGeometry(g)) return layout;
  const int rows = g.rows, columns = g.columns;
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  layout.cells.assign(count, platform::Rect{});
  layout.active.assign(count, 1);

  AxisLayout rowAxis, columnAxis;
  const GridRectangle rect = ClipRectangle(g.rectangle, g.width, g.height);
  switch (g.regionType) {
    case RegionType::kIgnoreRectangle:
      rowAxis = IgnoreAxis(rows, g.height, rect.top, rect.bottom, g.height);
      columnAxis = IgnoreAxis(columns, g.width, rect.left, rect.right, g.width - 1);
      break;
    case RegionType::kWatchRectangle:
      PartitionSpan(rect.top, rect.bottom, rows, rowAxis.parts);
      PartitionSpan(rect.left, rect.right, columns, columnAxis.parts);
      break;
    case RegionType::kWholeFrame:
    case RegionType::kMask:
    default: {
      const int top = g.dejitter ? kDejitterMargin : 0;
      // Shifting a frame blanks rows at its top or bottom, which would compare as change. At 240
      // rows with a margin of 4 the span is 4..235, and the last covered row is 234.
      const int bottom = g.dejitter ? g.height - 1 - kDejitterMargin : g.height - 1;
      PartitionSpan(top, bottom, rows, rowAxis.parts);
      PartitionSpan(0, g.width - 1, columns, columnAxis.parts);
      break;
    }
  }

  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * columns + c;
      const SpanPart& rp = rowAxis.parts[static_cast<std::size_t>(r)];
      const SpanPart& cp = columnAxis.parts[static_cast<std::size_t>(c)];
      layout.cells[i] = {cp.start, rp.start, cp.length, rp.length};
      // Both axes must be inside; a cell that shares only its row or its column with the rectangle
      // stays active.
      if (g.regionType == RegionType::kIgnoreRectangle && Inside(rowAxis, r) && Inside(columnAxis, c))
        layout.active[i] = 0;
    }
  }

  if (g.regionType == RegionType::kMask) {
    int active = 0;
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < columns; ++c) {
        const bool on = MaskCellActive(mask, r, c, rows, columns);
        layout.active[static_cast<std::size_t>(r) * columns + c] = on ? 1 : 0;
        active += on;
      }
    }
    layout.countedCells = active;
  } else {
    // Ignored cells still count here: a 20 x 20 grid with a 5 x 5 block ignored gives 400, not
    // 375.
    layout.countedCells = rows * columns;
  }
  return layout;
}

#include "motiondetect/CellGrid.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

GridGeometry Geometry(RegionType type, GridRectangle rect = {0, 0, 319, 239}, bool dejitter = false) {
  GridGeometry g;
  g.regionType = type;
  g.rectangle = rect;
  g.dejitter = dejitter;
  return g;
}

int ActiveCount(const CellLayout& layout) {
  return static_cast<int>(std::count(layout.active.begin(), layout.active.end(), 1));
}

TEST(CellGrid, PartitionNeverCoversTheEndCoordinate) {
  std::vector<SpanPart> parts;
  PartitionSpan(0, 319, 20, parts);
  ASSERT_EQ(parts.size(), 20u);
  int next = 0;
  for (const SpanPart& p : parts) {
    EXPECT_EQ(p.start, next);
    EXPECT_TRUE(p.length == 15 || p.length == 16) << p.length;
    next = p.start + p.length;
  }
  EXPECT_EQ(next, 319);
  parts.clear();
  PartitionSpan(5, 7, 4, parts);  // shorter span than parts: degenerate parts of length 0
  EXPECT_EQ(parts, (std::vector<SpanPart>{{5, 0}, {5, 1}, {6, 0}, {6, 1}}));
}

TEST(CellGrid, WholeFrameAndDejitterSpans) {
  for (bool dejitter : {false, true}) {
    const CellLayout layout = LayoutCells(Geometry(RegionType::kWholeFrame, {0, 0, 319, 239}, dejitter), FullRegionMask());
    ASSERT_EQ(layout.cells.size(), 400u);
    EXPECT_EQ(layout.countedCells, 400);
    EXPECT_EQ(ActiveCount(layout), 400);
    const int top = dejitter ? 4 : 0, bottom = dejitter ? 235 : 239;
    EXPECT_EQ(layout.cells.front().y, top);
    const platform::Rect& last = layout.cells.back();
    EXPECT_EQ(last.y + last.height, bottom);  // the last row (and column) of pixels is never compared
    EXPECT_EQ(last.x + last.width, 319);
    for (int r = 0; r < 20; ++r) {
      const int h = layout.cells[static_cast<std::size_t>(r) * 20].height;
      if (dejitter) {
        EXPECT_TRUE(h == 11 || h == 12) << h;
      }
    }
  }
}

TEST(CellGrid, BandBalancing) {
  struct Case { BandCounts in; int total; BandCounts out; };
  for (const Case& c : {Case{{1, 16, 3}, 20, {1, 16, 3}},   // H 240, t 3, bt 200 after 0 -> 1
                        Case{{1, 19, 1}, 20, {1, 18, 1}},   // strictly largest shrinks
                        Case{{10, 10, 1}, 20, {10, 10, 0}}, // no strictly largest: the third
                        Case{{1, 1, 1}, 5, {1, 1, 3}},      // no strictly smallest: the third grows
                        Case{{2, 5, 5}, 14, {4, 5, 5}}}) {
    EXPECT_EQ(BalanceBands(c.in, c.total), c.out) << c.in.k1 << "," << c.in.k2 << "," << c.in.k3;
  }
}

TEST(CellGrid, IgnoreRectangleBands) {
  // The default rectangle is the whole frame: every cell inactive, T stays 400.
  const CellLayout all = LayoutCells(Geometry(RegionType::kIgnoreRectangle), FullRegionMask());
  EXPECT_EQ(ActiveCount(all), 0);
  EXPECT_EQ(all.countedCells, 400);

  // Three row bands for t = 3, bt = 200: 1 row over 0..3, 16 over 3..200, 3 over 200..239;
  // the columns take the whole width (left 0, right 319), so only the 16 inside rows are off.
  const CellLayout band = LayoutCells(Geometry(RegionType::kIgnoreRectangle, {0, 3, 319, 200}), FullRegionMask());
  for (int r = 0; r < 20; ++r) {
    const platform::Rect& cell = band.cells[static_cast<std::size_t>(r) * 20];
    const bool inside = r >= 1 && r < 17;
    EXPECT_EQ(band.active[static_cast<std::size_t>(r) * 20], inside ? 0 : 1) << r;
    if (r == 0) {
      EXPECT_EQ(cell.y + cell.height, 3);
    }
    if (r == 1) {
      EXPECT_EQ(cell.y, 3);
    }
    if (r == 17) {
      EXPECT_EQ(cell.y, 200);
    }
  }
  EXPECT_EQ(ActiveCount(band), 4 * 20);

  // A rectangle in the middle: only cells in an inside row and an inside column are off.
  const CellLayout middle = LayoutCells(Geometry(RegionType::kIgnoreRectangle, {100, 80, 200, 160}), FullRegionMask());
  int off = 0;
  for (std::size_t i = 0; i < middle.cells.size(); ++i) {
    if (middle.active[i] != 0) continue;
    ++off;
    const platform::Rect& c = middle.cells[i];
    EXPECT_GE(c.x, 100);
    EXPECT_LE(c.x + c.width, 200);
    EXPECT_GE(c.y, 80);
    EXPECT_LE(c.y + c.height, 160);
  }
  EXPECT_GT(off, 0);
  EXPECT_EQ(middle.countedCells, 400);

  // Rectangles touching the top or the bottom use two bands.
  const CellLayout topBand = LayoutCells(Geometry(RegionType::kIgnoreRectangle, {0, 0, 319, 119}), FullRegionMask());
  EXPECT_EQ(ActiveCount(topBand), 400 - 9 * 20);  // trunc(20 * 119 / 239) = 9 inside rows
  const CellLayout bottomBand = LayoutCells(Geometry(RegionType::kIgnoreRectangle, {0, 120, 319, 239}), FullRegionMask());
  EXPECT_EQ(ActiveCount(bottomBand), 10 * 20);  // rows 0..9 over 0..120 stay watched
}

TEST(CellGrid, WatchRectangleSpansTheRectangle) {
  const CellLayout layout = LayoutCells(Geometry(RegionType::kWatchRectangle, {40, 20, 240, 220}, true), FullRegionMask());
  EXPECT_EQ(layout.cells.front().x, 40);
  EXPECT_EQ(layout.cells.front().y, 20);  // dejitter does not narrow a rectangle
  EXPECT_EQ(layout.cells.back().x + layout.cells.back().width, 240);
  EXPECT_EQ(layout.cells.back().y + layout.cells.back().height, 220);
  EXPECT_EQ(layout.countedCells, 400);
}

TEST(CellGrid, MaskVotes) {
  // Each cell of the 20 x 20 grid covers 4 x 3 samples: 7 watched make it active, 6 do not.
  RegionMask mask{};
  auto watch = [&](int cellRow, int cellColumn, int samples) {
    for (int i = 0; i < samples; ++i)
      mask[static_cast<std::size_t>((cellRow * 3 + i / 4) * kMaskWidth + cellColumn * 4 + i % 4)] = 1;
  };
  watch(0, 0, 7);
  watch(5, 9, 6);
  watch(19, 19, 12);
  const CellLayout layout = LayoutCells(Geometry(RegionType::kMask), mask);
  EXPECT_EQ(layout.active[0], 1);
  EXPECT_EQ(layout.active[5 * 20 + 9], 0);
  EXPECT_EQ(layout.active[399], 1);
  EXPECT_EQ(layout.countedCells, 2);
  EXPECT_EQ(CountActiveMaskCells(mask, 20, 20), 2);

  const CellLayout none = LayoutCells(Geometry(RegionType::kMask), RegionMask{});
  EXPECT_EQ(none.countedCells, 0);
  EXPECT_EQ(ActiveCount(none), 0);
  EXPECT_EQ(LayoutCells(Geometry(RegionType::kMask), FullRegionMask()).countedCells, 400);
}

TEST(CellGrid, InvalidGeometryGivesNoCells) {
  for (auto [w, h, c, r] : {std::tuple{39, 240, 20, 20}, {320, 29, 20, 20}, {320, 240, 0, 20}, {320, 240, 20, 2000},
                            {20000, 240, 20, 20}}) {
    GridGeometry g;
    g.width = w;
    g.height = h;
    g.columns = c;
    g.rows = r;
    const CellLayout layout = LayoutCells(g, FullRegionMask());
    EXPECT_TRUE(layout.cells.empty());
    EXPECT_EQ(layout.countedCells, 0);
  }
  // A rectangle outside the frame or upside down is clipped and ordered.
  EXPECT_EQ(ClipRectangle({400, 300, -5, 10}, 320, 240), (GridRectangle{0, 10, 319, 239}));
}

}  // namespace

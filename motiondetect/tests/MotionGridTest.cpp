#include "motiondetect/MotionGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cmath>
#include <random>

#include "motiondetect/Dejitter.h"

namespace {

// A textured RGB frame: every cell has structure, so correlations are meaningful.
platform::Image Texture(int width, int height, unsigned seed, int offset = 0) {
  platform::Image image(width, height, 3, 8);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> level(20, 200);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int v = std::clamp(level(rng) + offset, 0, 255);
      image.Row(y)[3 * x] = static_cast<std::uint8_t>(255 - v);
      image.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(v);
      image.Row(y)[3 * x + 2] = static_cast<std::uint8_t>(v / 2);
    }
  return image;
}

void FillGreen(platform::Image& image, const platform::Rect& r, int value) {
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) image.Row(y)[3 * x + 1] = static_cast<std::uint8_t>(value);
}

int Changed(const CMotionGrid& grid) {
  const auto& map = grid.ChangeMap();
  return static_cast<int>(std::count(map.begin(), map.end(), 1));
}

TEST(MotionGrid, ChangedCellsGiveTheLevelOfTheirCount) {
  CMotionGrid grid;
  grid.SetSensitivity(500);  // Nmin 3
  const platform::Image previous = Texture(320, 240, 1);
  const CellLayout layout = grid.LayoutCopy();
  // Invert the green plane of N cells: correlation -1, mean moved by about 35 levels.
  for (auto [n, level] : {std::pair{0, 0}, {2, 0}, {3, 4}, {11, 11}, {34, 21}, {80, 17}}) {
    platform::Image newest = previous;
    for (int i = 0; i < n; ++i) {
      const platform::Rect& cell = layout.cells[static_cast<std::size_t>(i * 5)];
      for (int y = cell.y; y < cell.y + cell.height; ++y)
        for (int x = cell.x; x < cell.x + cell.width; ++x) newest.Row(y)[3 * x + 1] = 255 - previous.Row(y)[3 * x + 1];
    }
    EXPECT_EQ(grid.CompareFrames(newest, previous), level) << n;
    EXPECT_EQ(Changed(grid), n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(grid.ChangeMap()[static_cast<std::size_t>(i * 5)], 1);
    }
  }
}

TEST(MotionGrid, BrightnessChangesAloneAreNotMotion) {
  CMotionGrid grid;
  grid.SetSensitivity(1000);  // the most sensitive setting
  // A uniform brightening by 20 levels keeps every correlation at 1.
  const platform::Image previous = Texture(320, 240, 2);
  platform::Image brighter(320, 240, 3, 8);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 960; ++x) brighter.Row(y)[x] = static_cast<std::uint8_t>(std::min(previous.Row(y)[x] + 20, 255));
  EXPECT_EQ(grid.CompareFrames(brighter, previous), 0);
  EXPECT_EQ(Changed(grid), 0);

  // A cell that is flat in both frames correlates as 1.0, however much its level moved.
  platform::Image flatOld = previous, flatNew = previous;
  const platform::Rect cell = grid.LayoutCopy().cells[42];
  FillGreen(flatOld, cell, 10);
  FillGreen(flatNew, cell, 250);
  EXPECT_EQ(grid.CompareFrames(flatNew, flatOld), 0);
  EXPECT_EQ(grid.ChangeMap()[42], 0);

  // An unrelated texture with nearly the same mean: correlation low, mean difference below 10.
  platform::Image sameMean = previous;
  const platform::Image other = Texture(320, 240, 3);
  for (int y = cell.y; y < cell.y + cell.height; ++y)
    std::copy_n(other.Row(y) + 3 * cell.x, 3 * cell.width, sameMean.Row(y) + 3 * cell.x);
  grid.CompareFrames(sameMean, previous);
  EXPECT_EQ(grid.ChangeMap()[42], 0);
}

TEST(MotionGrid, InactiveCellsAndTooFewCellsAreReported) {
  CMotionGrid grid;
  grid.SetSensitivity(500);
  RegionMask mask{};
  // Two watched cells; three changes are needed before any level.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 8; ++x) mask[static_cast<std::size_t>(y * kMaskWidth + x)] = 1;
  grid.SetRegion(RegionType::kMask, mask);
  EXPECT_FALSE(grid.BuildGrid());
  EXPECT_EQ(grid.CountedCells(), 2);
  EXPECT_EQ(grid.MinimumChanged(), 3);

  const platform::Image previous = Texture(320, 240, 4);
  const platform::Image newest = Texture(320, 240, 5, 60);
  EXPECT_EQ(grid.CompareFrames(newest, previous), 0);
  EXPECT_EQ(Changed(grid), 2);  // only the active cells are compared

  grid.SetRegion(RegionType::kMask, FullRegionMask());
  EXPECT_TRUE(grid.BuildGrid());
  grid.SetRegion(RegionType::kIgnoreRectangle, mask);
  EXPECT_FALSE(grid.BuildGrid());  // the default rectangle ignores the whole frame
  EXPECT_EQ(grid.CompareFrames(newest, previous), 0);
  EXPECT_EQ(Changed(grid), 0);
}

TEST(MotionGrid, FramesOfAnotherSizeCompareAsNothing) {
  CMotionGrid grid;
  const platform::Image a = Texture(320, 240, 6), b = Texture(320, 240, 7, 50);
  ASSERT_GT(grid.CompareFrames(a, b), 0);
  EXPECT_EQ(grid.CompareFrames(Texture(640, 480, 6), Texture(640, 480, 7, 50)), 0);
  EXPECT_EQ(Changed(grid), 0);
  EXPECT_EQ(grid.CompareFrames(a, platform::Image(320, 240, 1)), 0);
  grid.FreeGrid();
  EXPECT_EQ(grid.CompareFrames(a, b), 0);
}

// The ring as the engine walks it: a frame read into the slot at the ring index, compared with
// the slot before, the index moved on; after a start only filling, every frame moving the index.
// Each comparison must find the cells a grid that never compared before finds for the same two
// frames, whether the previous frame's green plane was kept or had to be made again (a slot
// refilled while the ring went round without comparisons, frames compared out of the ring's
// order, a new ring).
TEST(MotionGrid, AKeptGreenPlaneNeverStandsInForAFrameThatChanged) {
  CMotionGrid grid;
  ASSERT_TRUE(grid.AllocateRing());
  const platform::Image scene = Texture(320, 240, 1);
  int frame = 0;
  auto fill = [&](int slot) {
    // one scene with a bright block that moves and grows, so frames differ in a few cells only
    grid.RingImage(slot) = scene;
    FillGreen(grid.RingImage(slot), {(frame % 7) * 40, (frame % 5) * 40, 16 + (frame % 3) * 16, 16}, 250);
    ++frame;
  };
  auto expectAsFresh = [&](int newest, int previous) {
    CMotionGrid fresh;
    const int level = fresh.CompareFrames(grid.RingImage(newest), grid.RingImage(previous));
    ASSERT_EQ(grid.CompareFrames(grid.RingImage(newest), grid.RingImage(previous)), level) << "frame " << frame;
    ASSERT_EQ(grid.ChangeMap(), fresh.ChangeMap()) << "frame " << frame;
  };
  auto step = [&](bool compare) {
    const int index = grid.RingIndex();
    fill(index);
    if (compare) expectAsFresh(index, (index + 3) % CMotionGrid::kRingSize);
    grid.SetRingIndex(index + 1);
  };
  for (int i = 0; i < 6; ++i) step(true);
  for (int i = 0; i < CMotionGrid::kRingSize; ++i) step(false);  // round the ring: every slot refilled
  for (int i = 0; i < 3; ++i) step(true);
  const int last = (grid.RingIndex() + 3) % CMotionGrid::kRingSize;
  expectAsFresh(last, (last + 2) % CMotionGrid::kRingSize);
  expectAsFresh((last + 1) % CMotionGrid::kRingSize, last);
  ASSERT_TRUE(grid.AllocateRing());  // a fresh ring of black frames
  grid.SetRingIndex(1);
  fill(1);
  expectAsFresh(1, 0);
}

TEST(MotionGrid, ResizeScalesTheRectangleAndRefillsTheRing) {
  CMotionGrid grid;
  ASSERT_TRUE(grid.AllocateRing());
  EXPECT_EQ(grid.RingImage(0).Stride() % 8, 0);
  grid.SetFillCounter(0);
  grid.SetRectangle({10, 20, 319, 239});
  ASSERT_TRUE(grid.Resize(640, 480));
  EXPECT_EQ(grid.Rectangle(), (GridRectangle{20, 40, 638, 478}));
  EXPECT_EQ(grid.FillCounter(), 4);
  for (int i = 0; i < CMotionGrid::kRingSize; ++i) {
    EXPECT_EQ(grid.RingImage(i).Width(), 640);
    EXPECT_EQ(grid.RingImage(i).Channels(), 3);
    EXPECT_EQ(grid.RingImage(i).Stride(), 1920);
  }
  EXPECT_EQ(grid.CountedCells(), 400);
  EXPECT_EQ(grid.LayoutCopy().cells.back().x + grid.LayoutCopy().cells.back().width, 639);
  // Corrupt sizes are refused and change nothing.
  for (auto [w, h] : {std::pair{0, 0}, {1, 1}, {39, 480}, {640, 29}, {100000, 480}}) {
    EXPECT_FALSE(grid.Resize(w, h));
  }
  EXPECT_EQ(grid.Width(), 640);
  EXPECT_EQ(grid.CountedCells(), 400);

  platform::Image copy;
  ASSERT_TRUE(grid.CopyRingImage(5, copy));  // slot 5 is slot 1
  EXPECT_EQ(copy.Width(), 640);
}

TEST(MotionGrid, SensitivityIsKeptAsTheMatchThreshold) {
  CMotionGrid grid;
  EXPECT_EQ(grid.GetSensitivity(), 920);
  grid.SetSensitivity(0);
  EXPECT_EQ(grid.GetSensitivity(), 0);
  EXPECT_EQ(grid.MinimumChanged(), 9);
  grid.SetSensitivity(2000);
  EXPECT_EQ(grid.GetSensitivity(), 1000);
  EXPECT_NEAR(grid.Thresholds().matchThreshold, 0.85, 1e-12);
}

TEST(MotionGrid, UserInterfaceCopiesWhileTheEngineComparesAndResizes) {
  // Meant for the thread sanitizer: the copies take the grid lock, the engine changes the grid.
  CMotionGrid grid;
  ASSERT_TRUE(grid.AllocateRing());
  std::atomic<bool> done{false};
  std::thread reader([&] {
    platform::Image copy;
    while (!done.load()) {
      const std::vector<std::uint8_t> map = grid.ChangeMapCopy();
      const CellLayout layout = grid.LayoutCopy();
      EXPECT_TRUE(map.empty() || map.size() == layout.cells.size() || layout.cells.empty());
      grid.CopyRingImage(0, copy);
      EXPECT_GE(grid.GetSensitivity(), 0);
    }
  });
  for (int round = 0; round < 20; ++round) {
    const int width = round % 2 == 0 ? 320 : 160, height = round % 2 == 0 ? 240 : 120;
    ASSERT_TRUE(grid.Resize(width, height));
    {
      const auto lock = grid.LockGrid();
      grid.RingImage(0) = Texture(width, height, static_cast<unsigned>(round));
      grid.RingImage(1) = Texture(width, height, static_cast<unsigned>(round) + 50, 40);
    }
    grid.SetSensitivity(round * 50);
    grid.CompareFrames(grid.RingImage(0), grid.RingImage(1));
  }
  done = true;
  reader.join();
}

// Rows of a frame whose pixels all exceed 127: a signed read of the bytes breaks the estimate.
platform::Image VerticalPattern(int width, int height, int shift) {
  platform::Image image(width, height, 3, 8);
  for (int y = 0; y < height; ++y) {
    const int source = y + shift;
    const int v = 130 + static_cast<int>(60 + 60 * std::sin(source * 0.45) + 5 * std::cos(source * 1.7));
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) image.Row(y)[3 * x + c] = static_cast<std::uint8_t>(std::min(v, 255));
  }
  return image;
}

TEST(Dejitter, EstimateShiftFindsTheRowOffset) {
  const platform::Image previous = VerticalPattern(64, 120, 0);
  for (int k = -4; k <= 4; ++k) {
    const platform::Image current = VerticalPattern(64, 120, -k);
    EXPECT_EQ(EstimateShift(current, previous, 5), k) << k;
  }
  // Unusable input reports no shift.
  EXPECT_EQ(EstimateShift(previous, VerticalPattern(64, 121, 0), 5), 0);
  EXPECT_EQ(EstimateShift(previous, previous, 64), 0);
  EXPECT_EQ(EstimateShift(VerticalPattern(64, 8, 2), VerticalPattern(64, 8, 0), 5), 0);
  // Grey images use the byte itself.
  platform::Image greyA(40, 60, 1), greyB(40, 60, 1);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x) {
      greyB.Row(y)[x] = static_cast<std::uint8_t>(128 + 100 * std::sin(y * 0.5));
      greyA.Row(y)[x] = static_cast<std::uint8_t>(128 + 100 * std::sin((y - 2) * 0.5));
    }
  EXPECT_EQ(EstimateShift(greyA, greyB, 10), 2);
}

// The shift a signed read of the bytes would find, for checking that a fixture tells the two apart.
int SignedReadShift(const platform::Image& a, const platform::Image& b, int x) {
  const int n = a.Height() - 8;
  auto sample = [x](const platform::Image& im, int y) {
    const auto* p = reinterpret_cast<const std::int8_t*>(im.Row(y) + 3 * x);
    return (28 * p[0] + 91 * p[1] + 9 * p[2]) >> 7;
  };
  int best = 0;
  double bestR = -2.0;
  for (int s = -4; s <= 4; ++s) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (int i = 0; i < n; ++i) {
      const double va = sample(a, s + 4 + i), vb = sample(b, 4 + i);
      sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
    }
    const double root = std::sqrt((n * sbb - sb * sb) * (n * saa - sa * sa));
    const double r = root == 0 ? 1.0 : (n * sab - sa * sb) / root;
    if (r > bestR) bestR = r, best = s;
  }
  return best;
}

TEST(Dejitter, BrightPixelsAreReadUnsigned) {
  // Mid-grey rows around 128 that brighten by 12 between the frames while moving 2 rows.
  auto frame = [](int shift, int brighten) {
    platform::Image image(48, 100, 3, 8);
    for (int y = 0; y < 100; ++y) {
      const int v = 118 + static_cast<int>(14 * std::sin((y + shift) * 0.6)) + brighten;
      std::fill_n(image.Row(y), 144, static_cast<std::uint8_t>(v));
    }
    return image;
  };
  const platform::Image previous = frame(0, 0), current = frame(-2, 12);
  ASSERT_NE(SignedReadShift(current, previous, 5), 2);
  EXPECT_EQ(EstimateShift(current, previous, 5), 2);
}

TEST(Dejitter, ShiftRowsMovesAndClears) {
  platform::Image image(4, 6, 3, 8);
  for (int y = 0; y < 6; ++y) std::fill_n(image.Row(y), 12, static_cast<std::uint8_t>(y + 1));
  platform::Image up = image;
  ShiftRows(up, 2);
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(up.Row(y)[0], y < 4 ? y + 3 : 0) << y;
  }
  platform::Image down = image;
  ShiftRows(down, -1);
  for (int y = 0; y < 6; ++y) {
    EXPECT_EQ(down.Row(y)[11], y == 0 ? 0 : y) << y;
  }

  // The whole dejitter: a frame moved by 3 rows is moved back.
  platform::Image newest = VerticalPattern(64, 120, -3);
  const platform::Image previous = VerticalPattern(64, 120, 0);
  EXPECT_EQ(DejitterFrame(newest, previous), 3);
  for (int y = 10; y < 110; ++y) {
    EXPECT_EQ(newest.Row(y)[0], previous.Row(y)[0]) << y;
  }
  EXPECT_EQ(newest.Row(119)[0], 0);
}

TEST(Dejitter, PasteImagePlacesTheSourceInsideTheDestination) {
  platform::Image sheet(20, 10, 3, 4);
  platform::Image thumb(3, 2, 3, 4);
  std::fill_n(thumb.Data(), thumb.SizeBytes(), std::uint8_t{7});
  ASSERT_TRUE(PasteImage(thumb, sheet, 17, 8));
  EXPECT_EQ(sheet.Row(8)[3 * 17], 7);
  EXPECT_EQ(sheet.Row(9)[3 * 19 + 2], 7);
  EXPECT_EQ(sheet.Row(8)[3 * 16 + 2], 0);
  EXPECT_EQ(sheet.Row(7)[3 * 17], 0);
  EXPECT_FALSE(PasteImage(thumb, sheet, 18, 8));
  EXPECT_FALSE(PasteImage(thumb, sheet, 0, 9));
  EXPECT_FALSE(PasteImage(thumb, sheet, -1, 0));
  EXPECT_FALSE(PasteImage(platform::Image(3, 2, 1), sheet, 0, 0));
}

}  // namespace

/*
 * Checks Resize in two ways: small images whose expected pixels were worked out by hand, and
 * random images compared with a slow double-precision resampler. FromRows and ExpectPixels build
 * and check the single-channel hand cases. Reference works out one channel of one output pixel by
 * summing neighbours weighted by Kernel, and the comparison test calls it for each byte of the
 * result. The last test covers equal sizes and the arguments Resize must refuse.
 */
#include "platform/imaging/Resize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/imaging/Image.h"
#include "platform/imaging/tests/TestImages.h"

namespace platform {
namespace {

using testing::Fill;
using testing::RandomImage;

// The first row sets the width, so there must be at least one row and no row may be longer than
// the first.
Image FromRows(std::initializer_list<std::initializer_list<int>> rows) {
  Image image(static_cast<int>(rows.begin()->size()), static_cast<int>(rows.size()), 1);
  int y = 0;
  for (const auto& row : rows) {
    int x = 0;
    for (int v : row) image.Row(y)[x++] = static_cast<std::uint8_t>(v);
    ++y;
  }
  return image;
}

void ExpectPixels(const Image& image, std::initializer_list<std::initializer_list<int>> rows) {
  int y = 0;
  for (const auto& row : rows) {
    int x = 0;
    for (int v : row) {
      EXPECT_EQ(image.Row(y)[x], v) << "(" << x << "," << y << ")";
      ++x;
    }
    ++y;
  }
}

TEST(Resize, NearestTakesThePixelUnderEachCentre) {
  const Image src = FromRows({{0, 1, 2, 3}, {10, 11, 12, 13}, {20, 21, 22, 23}, {30, 31, 32, 33}});
  Image half(2, 2, 1);
  ASSERT_TRUE(Resize(src.View(), half.View(), Interpolation::Nearest));
  ExpectPixels(half, {{11, 13}, {31, 33}});
  Image wide(8, 2, 1);
  ASSERT_TRUE(Resize(half.View(), wide.View(), Interpolation::Nearest));
  ExpectPixels(wide, {{11, 11, 11, 11, 13, 13, 13, 13}, {31, 31, 31, 31, 33, 33, 33, 33}});
  // The thumbnail ratio: 3 channels kept together.
  const Image colour = RandomImage(9, 6, 3, 4);
  Image third(3, 2, 3);
  ASSERT_TRUE(Resize(colour.View(), third.View(), Interpolation::Nearest));
  // Reducing by 3 puts target (2, 1) at source column 2.5 * 3 = 7.5 and row 1.5 * 3 = 4.5, which
  // is pixel (7, 4).
  for (int b = 0; b < 3; ++b) EXPECT_EQ(third.Row(1)[3 * 2 + b], colour.Row(4)[3 * 7 + b]);
}

TEST(Resize, LinearHalvingAveragesPairsAndDoublingInterpolates) {
  const Image src = FromRows({{0, 100, 200, 250}, {100, 200, 0, 50}});
  Image half(2, 1, 1);
  ASSERT_TRUE(Resize(src.View(), half.View(), Interpolation::Linear));
  // Each result is the mean of a 2x2 block: (0 + 100 + 100 + 200) / 4 = 100 and (200 + 250 + 0 +
  // 50) / 4 = 125.
  ExpectPixels(half, {{100, 125}});
  const Image ramp = FromRows({{0, 40, 80}});
  Image doubled(6, 1, 1);
  ASSERT_TRUE(Resize(ramp.View(), doubled.View(), Interpolation::Linear));
  // Centres at -0.25, 0.25, 0.75, ...: the edges repeat, the inside is the ramp.
  ExpectPixels(doubled, {{0, 10, 30, 50, 70, 80}});
}

TEST(Resize, CubicKeepsFlatAreasAndReproducesRamps) {
  for (int channels : {1, 3, 4}) {
    Image flat(37, 23, channels);
    Fill(flat, 173);
    Image out(16, 50, channels);
    ASSERT_TRUE(Resize(flat.View(), out.View(), Interpolation::Cubic));
    for (int y = 0; y < 50; ++y) {
      for (int b = 0; b < 16 * channels; ++b) ASSERT_EQ(out.Row(y)[b], 173);
    }
  }
  // Cubic convolution is exact on straight lines away from the edges.
  Image ramp(8, 1, 1);
  for (int x = 0; x < 8; ++x) ramp.Row(0)[x] = static_cast<std::uint8_t>(20 * x);
  Image up(16, 1, 1);
  ASSERT_TRUE(Resize(ramp.View(), up.View(), Interpolation::Cubic));
  // Target x lies at source (x + 0.5) / 2 - 0.5, and 20 times that is 10x - 5. From 3 to 12 all
  // four taps fall inside the ramp; x = 2 would already need source column -1.
  for (int x = 3; x < 13; ++x) EXPECT_EQ(up.Row(0)[x], 10 * x - 5) << x;
}

// A plain double-precision reference of the separable resamplers.
double Kernel(double x, Interpolation mode) {
  x = std::fabs(x);
  if (mode == Interpolation::Linear) return x < 1 ? 1 - x : 0;
  if (x <= 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

// The kernel is not widened when shrinking, so Resize is held to plain point interpolation: at 96
// to 32 the centres fall on whole pixels (1, 4, 7, ...) and linear takes just that column.
std::uint8_t Reference(const Image& src, int dx, int dy, int c, int dw, int dh, Interpolation mode) {
  const int reach = mode == Interpolation::Cubic ? 2 : 1;
  const double cx = (dx + 0.5) * src.Width() / dw - 0.5;
  const double cy = (dy + 0.5) * src.Height() / dh - 0.5;
  double sum = 0;
  // Linear visits 2 taps per axis and cubic 4. With cx = 0.5, cubic visits columns -1 to 2.
  for (int sy = static_cast<int>(std::floor(cy)) - reach + 1; sy <= static_cast<int>(std::floor(cy)) + reach; ++sy) {
    for (int sx = static_cast<int>(std::floor(cx)) - reach + 1; sx <= static_cast<int>(std::floor(cx)) + reach; ++sx) {
      const int px = std::clamp(sx, 0, src.Width() - 1);
      const int py = std::clamp(sy, 0, src.Height() - 1);
      // Weights use the unclamped position while the pixel is clamped, so a tap beyond the edge
      // repeats the edge pixel and the weights still sum to 1.
      sum += Kernel(cx - sx, mode) * Kernel(cy - sy, mode) * src.Row(py)[px * src.Channels() + c];
    }
  }
  // Cubic weights go negative between distances 1 and 2, so the sum can leave 0 to 255 and must be
  // clamped before the cast.
  return static_cast<std::uint8_t>(std::lround(std::clamp(sum, 0.0, 255.0)));
}

TEST(Resize, MatchesAPlainReferenceForEveryChannelCount) {
  struct Case { int sw, sh, dw, dh; };
  for (Interpolation mode : {Interpolation::Linear, Interpolation::Cubic}) {
    for (int channels : {1, 3, 4}) {
      // The sizes cover exact halving, 3:1 by 9:4, enlarging by uneven ratios, and a source of 3
      // rows, fewer than the four cubic taps.
      for (const Case& c : {Case{64, 48, 32, 24}, Case{96, 54, 32, 24}, Case{13, 7, 40, 19}, Case{50, 3, 7, 9}}) {
        const Image src = RandomImage(c.sw, c.sh, channels, c.sw + channels);
        Image dst(c.dw, c.dh, channels, 8);
        ASSERT_TRUE(Resize(src.View(), dst.View(), mode));
        for (int y = 0; y < c.dh; ++y) {
          for (int x = 0; x < c.dw; ++x) {
            for (int k = 0; k < channels; ++k) {
              const int want = Reference(src, x, y, k, c.dw, c.dh, mode);
              // A difference of one level is accepted, which leaves room for rounding in Resize.
              ASSERT_NEAR(dst.Row(y)[x * channels + k], want, 1)
                  << (mode == Interpolation::Cubic ? "cubic " : "linear ") << channels << "ch " << c.sw << "x" << c.sh
                  << "->" << c.dw << "x" << c.dh << " at (" << x << "," << y << ")";
            }
          }
        }
      }
    }
  }
}

TEST(Resize, SameSizeIsACopyAndBadArgumentsAreRefused) {
  const Image src = RandomImage(12, 5, 3, 2);
  Image same(12, 5, 3, 8);
  ASSERT_TRUE(Resize(src.View(), same.View(), Interpolation::Cubic));
  for (int y = 0; y < 5; ++y) {
    for (int b = 0; b < 36; ++b) ASSERT_EQ(same.Row(y)[b], src.Row(y)[b]);
  }
  Image grey(6, 3, 1);
  EXPECT_FALSE(Resize(src.View(), grey.View(), Interpolation::Linear));
  EXPECT_FALSE(Resize(ConstImageView{}, grey.View(), Interpolation::Linear));
  Image self = src;
  const ImageView whole = self.View();
  // The target starts one pixel into the source's own buffer, so the two views overlap and the
  // call must fail.
  EXPECT_FALSE(Resize(whole, ImageView{whole.data + 3, 4, 2, 3, whole.stride}, Interpolation::Nearest));
}

}  // namespace
}  // namespace platform

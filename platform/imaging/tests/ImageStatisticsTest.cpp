/*
 * Verifies the sums and the correlation coefficient computed over 8-bit patches. Integer moments
 * are compared exactly with a plain scalar loop, across many widths, heights and strides, and with
 * closed-form totals for a large patch. The correlation is checked on data whose answer is known,
 * on degenerate input, and against a double-precision formula. The last test sums an Image through
 * its region of interest.
 */
#include "platform/imaging/ImageStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace platform {
namespace {

// Plain scalar version of the moments, used as the expected result. It widens every sample to 64
// bits before multiplying, so neither products nor sums can overflow at the sizes used here.
PatchMoments Reference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w, int h, int stride) {
  PatchMoments m;
  m.count = static_cast<std::uint64_t>(w) * h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint64_t va = a[static_cast<std::size_t>(y) * stride + x], vb = b[static_cast<std::size_t>(y) * stride + x];
      m.sumA += va, m.sumB += vb, m.sumAA += va * va, m.sumBB += vb * vb, m.sumAB += va * vb;
    }
  return m;
}

TEST(ImageStatistics, MomentsAreExactForEveryWidth) {
  // Each patch ends exactly at the end of its own allocation, so a read past a row's last
  // sample shows up under the address sanitizer.
  std::mt19937 rng(3);
  for (int w = 1; w <= 49; ++w) {
    for (int h : {1, 3, 12}) {
      // Adds 0 to 4 bytes of padding, so rows are both contiguous and spaced apart.
      const int stride = w + static_cast<int>(rng() % 5);
      // The last row has no padding after it: w = 5, stride = 7 and h = 3 take 7 * 2 + 5 = 19
      // bytes.
      const std::size_t bytes = static_cast<std::size_t>(stride) * (h - 1) + w;
      std::vector<std::uint8_t> a(bytes), b(bytes);
      // Setting the top bit keeps b within 128 to 255, so code that treated samples as signed
      // would give wrong sums.
      for (std::size_t i = 0; i < bytes; ++i) a[i] = static_cast<std::uint8_t>(rng()), b[i] = static_cast<std::uint8_t>(rng() | 0x80);
      const PatchMoments got = ComputePatchMoments(a.data(), stride, b.data(), stride, w, h);
      const PatchMoments want = Reference(a, b, w, h, stride);
      ASSERT_EQ(got.count, want.count);
      ASSERT_EQ(got.sumA, want.sumA) << w << "x" << h;
      ASSERT_EQ(got.sumB, want.sumB) << w << "x" << h;
      ASSERT_EQ(got.sumAA, want.sumAA) << w << "x" << h;
      ASSERT_EQ(got.sumBB, want.sumBB) << w << "x" << h;
      ASSERT_EQ(got.sumAB, want.sumAB) << w << "x" << h;
      // Samples are unsigned, so the sum of absolute values equals the plain sum.
      ASSERT_EQ(SumL1(a.data(), stride, w, h), want.sumA);
    }
  }
}

TEST(ImageStatistics, LargePatchesDoNotOverflow) {
  // All 255: the 32-bit lane sums must be widened long before 2^32.
  const int w = 4096, h = 1100;
  std::vector<std::uint8_t> a(static_cast<std::size_t>(w) * h, 255);
  const PatchMoments m = ComputePatchMoments(a.data(), w, a.data(), w, w, h);
  // n is 4,505,600, so the sum of squares is about 2.9e11, some 68 times 2^32.
  const std::uint64_t n = static_cast<std::uint64_t>(w) * h;
  EXPECT_EQ(m.sumA, n * 255);
  EXPECT_EQ(m.sumAA, n * 255 * 255);
  EXPECT_EQ(m.sumAB, n * 255 * 255);
}

TEST(ImageStatistics, CorrelationCoefficient) {
  std::vector<std::uint8_t> a(16 * 12), inverted(a.size()), scaled(a.size()), flat(a.size(), 77);
  std::mt19937 rng(5);
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Staying below 120 keeps 2 * a + 10 at 248 or less. Without wrap-around scaled is an exact
    // linear function of a, which is what makes a coefficient of 1 correct.
    a[i] = static_cast<std::uint8_t>(rng() % 120);
    inverted[i] = static_cast<std::uint8_t>(255 - a[i]);
    scaled[i] = static_cast<std::uint8_t>(2 * a[i] + 10);
  }
  EXPECT_FLOAT_EQ(CorrelationCoefficient(a.data(), 16, a.data(), 16, 16, 12), 1.0f);
  EXPECT_FLOAT_EQ(CorrelationCoefficient(a.data(), 16, scaled.data(), 16, 16, 12), 1.0f);
  EXPECT_FLOAT_EQ(CorrelationCoefficient(a.data(), 16, inverted.data(), 16, 16, 12), -1.0f);
  // A constant patch has zero variance, so the coefficient is undefined and reported as NaN. The
  // next check expects the same for a patch of zero width.
  EXPECT_TRUE(std::isnan(CorrelationCoefficient(a.data(), 16, flat.data(), 16, 16, 12)));
  EXPECT_TRUE(std::isnan(CorrelationCoefficient(a.data(), 16, a.data(), 16, 0, 12)));

  // Against the textbook formula on a patch inside a larger plane (region of interest).
  std::vector<std::uint8_t> p(40 * 30), q(40 * 30);
  // q is p plus noise of up to 89, wrapped to a byte, which gives a correlation that is neither 0
  // nor 1.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(rng()), q[i] = static_cast<std::uint8_t>((p[i] + rng() % 90) & 0xFF);
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  const int n = 15 * 11;
  for (int y = 7; y < 18; ++y)
    for (int x = 9; x < 24; ++x) {
      const double va = p[static_cast<std::size_t>(y) * 40 + x], vb = q[static_cast<std::size_t>(y) * 40 + x];
      sa += va, sb += vb, saa += va * va, sbb += vb * vb, sab += va * vb;
    }
  // Pearson's coefficient written with raw sums, multiplied through by n so that no means are
  // needed.
  const double r = (n * sab - sa * sb) / std::sqrt((n * saa - sa * sa) * (n * sbb - sb * sb));
  // The pointers address row 7, column 9 of the plane, while the stride stays 40, the width of the
  // whole plane.
  EXPECT_NEAR(CorrelationCoefficient(&p[7 * 40 + 9], 40, &q[7 * 40 + 9], 40, 15, 11), r, 1e-6);
}

TEST(ImageStatistics, SumL1OfAnImageRoi) {
  Image image(30, 20, 1);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) image.Row(y)[x] = static_cast<std::uint8_t>(x + y);
  // Pixels hold x + y, so row 5 contributes 15 to 18 and row 6 contributes 16 to 19, 136 in total.
  image.SetRoi({10, 5, 4, 2});
  // rows 5 and 6, columns 10..13
  EXPECT_EQ(SumL1(image), static_cast<std::uint64_t>((15 + 16 + 17 + 18) + (16 + 17 + 18 + 19)));
  // SumL1 gives 0 for an image with three channels.
  EXPECT_EQ(SumL1(Image(4, 4, 3)), 0u);
}

}  // namespace
}  // namespace platform

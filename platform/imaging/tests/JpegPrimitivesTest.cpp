/*
 * Tests the building blocks of JPEG encoding one stage at a time: colour conversion, chroma
 * downsampling, quantiser scaling, the forward DCT, and Huffman tables and block coding. Expected
 * values come from known colours, from formulas evaluated in the test, or from bit strings worked
 * out by hand. In the Huffman tests, tables must be initialised before a block is coded, and the
 * write position, previous DC value and bit state are carried from call to call. The final flush
 * writes out the bits still held in the state.
 */
#include "platform/imaging/JpegPrimitives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "platform/imaging/JpegHuffman.h"

namespace platform {
namespace {

TEST(JpegPrimitives, ColourConversionKnownColoursAndEveryWidth) {
  struct Case { std::uint8_t r, g, b, y, cb, cr; };
  // Cb and Cr of the primaries saturate at 255 where BT.601 gives 255.5.
  for (const Case& c : {Case{0, 0, 0, 0, 128, 128}, Case{255, 255, 255, 255, 128, 128}, Case{128, 128, 128, 128, 128, 128},
                        Case{255, 0, 0, 76, 85, 255}, Case{0, 255, 0, 150, 44, 21}, Case{0, 0, 255, 29, 255, 107}}) {
    // 40 pixels: the vector path for the first 32, the scalar path for the rest.
    std::vector<std::uint8_t> rgb;
    for (int i = 0; i < 40; ++i) rgb.insert(rgb.end(), {c.r, c.g, c.b});
    std::vector<std::uint8_t> y(40), cb(40), cr(40);
    std::uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
    RgbToYCbCrJpeg(rgb.data(), 120, 3, planes, 40, 40, 1);
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(y[i], c.y) << i;
      ASSERT_EQ(cb[i], c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
      ASSERT_EQ(cr[i], c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
  }
  // Vector and scalar paths agree on random pixels, and 4-byte pixels give the same planes.
  std::mt19937 rng(9);
  // 53 pixels are 32 for the vector path and 21 for the scalar path.
  std::vector<std::uint8_t> rgb(3 * 53), rgbx(4 * 53);
  // The fourth byte of each rgbx pixel is left at zero; the planes have to depend on the first
  // three alone.
  for (int i = 0; i < 53; ++i)
    for (int c = 0; c < 3; ++c) rgbx[4 * i + c] = rgb[3 * i + c] = static_cast<std::uint8_t>(rng());
  // The three planes share one vector, so a single comparison covers Y, Cb and Cr.
  std::vector<std::uint8_t> p3(3 * 53), p4(3 * 53);
  std::uint8_t* planes3[3] = {p3.data(), p3.data() + 53, p3.data() + 106};
  std::uint8_t* planes4[3] = {p4.data(), p4.data() + 53, p4.data() + 106};
  // With one row to convert, the row steps are not needed to reach another row and can be 0.
  RgbToYCbCrJpeg(rgb.data(), 0, 3, planes3, 0, 53, 1);
  RgbToYCbCrJpeg(rgbx.data(), 0, 4, planes4, 0, 53, 1);
  EXPECT_EQ(p3, p4);
  for (int i = 0; i < 53; ++i) {
    const double r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    // Rounding to a whole number is off by at most 0.5; the extra 0.01 leaves room for fixed-point
    // coefficients.
    EXPECT_NEAR(p3[i], 0.299 * r + 0.587 * g + 0.114 * b, 0.51);
    // Pure blue gives 127.5 + 128 = 255.5, which does not fit a byte, so the reference is capped
    // at 255 as well.
    EXPECT_NEAR(p3[53 + i], std::min(255.0, -0.168736 * r - 0.331264 * g + 0.5 * b + 128), 0.51);
  }
  std::vector<std::uint8_t> grey(53);
  RgbToYJpeg(rgb.data(), 0, 3, grey.data(), 0, 53, 1);
  // The grey-only conversion has to produce the same Y plane as the full one.
  EXPECT_TRUE(std::equal(grey.begin(), grey.end(), p3.begin()));
}

TEST(JpegPrimitives, DownSamplingAlternatesTheBias) {
  std::vector<std::uint8_t> src(2 * 40);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 37) % 256);
  std::vector<std::uint8_t> h2v1(2 * 20), h2v2(20);
  SampleDownH2V1Jpeg(src.data(), 40, 40, 2, h2v1.data(), 20);
  SampleDownH2V2Jpeg(src.data(), 40, 40, 2, h2v2.data(), 20);
  for (int x = 0; x < 20; ++x) {
    // The bias is 0 in even output columns and 1 in odd ones, so halves do not always round the
    // same way. Column 0 gives (0 + 37) >> 1 = 18, and column 1 gives (74 + 111 + 1) >> 1 = 93.
    EXPECT_EQ(h2v1[x], (src[2 * x] + src[2 * x + 1] + (x & 1)) >> 1) << x;
    EXPECT_EQ(h2v1[20 + x], (src[40 + 2 * x] + src[40 + 2 * x + 1] + (x & 1)) >> 1) << x;
    // For four samples the bias alternates between 1 and 2: column 0 gives (0 + 37 + 200 + 237 +
    // 1) >> 2 = 118, and column 1 gives (74 + 111 + 18 + 55 + 2) >> 2 = 65.
    EXPECT_EQ(h2v2[x], (src[2 * x] + src[2 * x + 1] + src[40 + 2 * x] + src[41 + 2 * x] + 1 + (x & 1)) >> 2) << x;
  }
}

TEST(JpegPrimitives, QualityScaling) {
  struct Case { int quality; int base, scaled; };
  // The cases fit a percentage of 5000 / quality below 50 and 200 - 2 * quality from there on:
  // quality 75 gives 50%, so 16 becomes 8, and quality 25 gives 200%, so 16 becomes 32. Results
  // are held within 1 to 255, and quality 0 is accepted.
  for (const Case& c : {Case{50, 16, 16}, Case{50, 99, 99}, Case{100, 99, 1}, Case{75, 16, 8}, Case{25, 16, 32},
                        Case{1, 99, 255}, Case{0, 10, 255}, Case{90, 1, 1}}) {
    std::uint8_t table[64];
    std::fill(std::begin(table), std::end(table), static_cast<std::uint8_t>(c.base));
    QuantFwdRawTableInitJpeg(table, c.quality);
    EXPECT_EQ(table[0], c.scaled) << c.quality << " " << c.base;
  }
}

TEST(JpegPrimitives, ForwardDctMatchesTheDefinition) {
  std::uint8_t ones[64];
  // Quantising by 1 leaves the coefficients merely rounded, so they can be compared with the plain
  // DCT.
  std::fill(std::begin(ones), std::end(ones), std::uint8_t{1});
  JpegForwardQuantTable table;
  ASSERT_TRUE(QuantFwdTableInitJpeg(ones, table));
  std::uint8_t zero[64] = {};
  // A zero entry would mean dividing by zero, so the table is refused.
  EXPECT_FALSE(QuantFwdTableInitJpeg(zero, table));

  std::mt19937 rng(4);
  for (int trial = 0; trial < 20; ++trial) {
    // Each row has 3 bytes beyond its 8 samples; reading with a step of 8 would pick these up.
    std::uint8_t block[8 * 11];  // row step 11
    // The first trial is the brightest flat block. Its DC coefficient is 8 * (255 - 128) = 1016
    // and the others are 0.
    for (auto& v : block) v = static_cast<std::uint8_t>(trial == 0 ? 255 : rng());
    std::int16_t out[64];
    DctQuantFwd8x8LsJpeg(block, 11, out, table);
    for (int u = 0; u < 8; ++u)
      for (int v = 0; v < 8; ++v) {
        // Direct evaluation of the two-dimensional DCT, with 128 subtracted from each sample. u is
        // the vertical frequency and selects the output row, v the horizontal one.
        double sum = 0;
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            sum += (block[y * 11 + x] - 128) * std::cos((2 * y + 1) * u * std::numbers::pi / 16) *
                   std::cos((2 * x + 1) * v * std::numbers::pi / 16);
        const double cu = u == 0 ? std::sqrt(0.5) : 1.0, cv = v == 0 ? std::sqrt(0.5) : 1.0;
        ASSERT_NEAR(out[u * 8 + v], 0.25 * cu * cv * sum, 0.51) << trial << " " << u << "," << v;
      }
  }
}

TEST(JpegHuffman, TableValidation) {
  JpegHuffmanEncoderSpec table;
  // Entry i counts the codes of length i + 1: one of 2 bits, five of 3 bits and one each of 4 to 9
  // bits, 12 in total to match the values.
  const std::uint8_t dcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::uint8_t values[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  ASSERT_TRUE(table.Init(dcCounts, values, 12));
  EXPECT_EQ(table.Length(0), 2);
  EXPECT_EQ(table.Code(0), 0u);
  EXPECT_EQ(table.Length(1), 3);
  // Codes are assigned in order: after 00 comes 01, extended by a zero bit to reach length 3.
  EXPECT_EQ(table.Code(1), 2u);  // 010
  EXPECT_EQ(table.Length(11), 9);
  EXPECT_EQ(table.Code(11), 0x1FEu);
  // A symbol without a code reports length 0.
  EXPECT_EQ(table.Length(12), 0);
  EXPECT_FALSE(table.Init(dcCounts, values, 11));                  // count mismatch
  const std::uint8_t full[16] = {2};                               // 0 and 1: the all-ones code used
  EXPECT_FALSE(table.Init(full, values, 2));
  // Symbol 10 appears twice, so its code would be ambiguous.
  const std::uint8_t twice[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10};
  EXPECT_FALSE(table.Init(dcCounts, twice, 12));
  // A failed Init leaves the table invalid, even though an earlier Init on it succeeded.
  EXPECT_FALSE(table.Valid());
}

TEST(JpegHuffman, BlockCodingWithStuffingAndFlush) {
  // The luminance DC table and an AC table holding only EOB (code 00).
  const std::uint8_t dcCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const std::uint8_t dcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const std::uint8_t acCounts[16] = {0, 1};
  const std::uint8_t acValues[1] = {0x00};
  JpegHuffmanEncoderSpec dc, ac;
  ASSERT_TRUE(dc.Init(dcCounts, dcValues, 12));
  ASSERT_TRUE(ac.Init(acCounts, acValues, 1));
  std::int16_t block[64] = {};
  block[0] = 2047;  // category 11: code 111111110, then 11111111111
  std::uint8_t out[64];
  int position = 0;
  // The DC value is coded as the difference from this one, so starting at 0 makes the difference
  // the full 2047.
  std::int16_t lastDc = 0;
  JpegHuffmanState state;
  ASSERT_EQ(EncodeHuffman8x8Jpeg(block, out, 64, position, lastDc, dc, ac, state), JpegHuffmanResult::kOk);
  EXPECT_EQ(lastDc, 2047);
  ASSERT_EQ(FlushHuffmanJpeg(out, 64, position, state), JpegHuffmanResult::kOk);
  // 111111110 11111111111 00 padded with 11: 11111111 01111111 11110011, the FF stuffed.
  EXPECT_EQ(position, 4);
  EXPECT_EQ(std::vector<int>(out, out + position), (std::vector<int>{0xFF, 0x00, 0x7F, 0xF3}));

  // An AC value needs a symbol the table lacks.
  block[1] = 3;
  // lastDc is 2047 by now, so the DC difference is 0 and it is the AC value that cannot be coded.
  position = 0;
  EXPECT_EQ(EncodeHuffman8x8Jpeg(block, out, 64, position, lastDc, dc, ac, state), JpegHuffmanResult::kMissingCode);
  // No room: refused, nothing written past the capacity.
  block[1] = 0;
  position = 0;
  // Drops any bits left over from the failed call, so that the next block starts on an empty
  // state.
  state = {};
  // The block takes just 4 bits, 00 for a zero DC difference and 00 for EOB. They stay in the
  // state without filling a byte, so the missing room is only noticed by the flush.
  EXPECT_EQ(EncodeHuffman8x8Jpeg(block, out, 0, position, lastDc, dc, ac, state), JpegHuffmanResult::kOk);
  EXPECT_EQ(FlushHuffmanJpeg(out, 0, position, state), JpegHuffmanResult::kBufferFull);
}

}  // namespace
}  // namespace platform

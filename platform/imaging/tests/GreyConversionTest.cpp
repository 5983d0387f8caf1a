/*
 * Checks the grey conversion functions against values worked out by hand. Small images are filled
 * with known or random pixels, run through one function, and read back pixel by pixel through
 * Row(). The colour tests repeat for 3 and 4 channels, and the equalising test also runs with
 * source and destination being the same image. Calls with mismatched sizes or channel counts must
 * return false.
 */
#include "platform/imaging/GreyConversion.h"

#include <gtest/gtest.h>

#include "platform/imaging/Image.h"
#include "platform/imaging/tests/TestImages.h"

namespace platform {
namespace {

TEST(ConvertToGrey, UsesTheLumaWeightsInEitherChannelOrder) {
  struct Case { std::uint8_t r, g, b, grey; };
  // Each grey is 0.299 r + 0.587 g + 0.114 b, rounded: 200, 100, 50 gives 59.8 + 58.7 + 5.7 =
  // 124.2, so 124.
  const Case cases[] = {{255, 0, 0, 76},   {0, 255, 0, 150},   {0, 0, 255, 29},    {255, 255, 255, 255},
                        {0, 0, 0, 0},      {10, 20, 30, 18},   {200, 100, 50, 124}, {1, 1, 1, 1}};
  constexpr int kCases = sizeof cases / sizeof cases[0];
  // Enough pixels per row for the vectorised blocks and a tail.
  constexpr int kWidth = 3 * 32 + 5;
  for (int channels : {3, 4}) {
    for (ChannelOrder order : {ChannelOrder::RGB, ChannelOrder::BGR}) {
      Image colour(kWidth, 2, channels);
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          // Adding y shifts the sequence by one case in the second row, so output taken from the
          // wrong row does not match.
          const Case& c = cases[(x + y) % kCases];
          std::uint8_t* p = colour.Row(y) + x * channels;
          // Red and blue trade places for BGR while the expected grey stays the same, so ignoring
          // the order argument would fail on the pure red and blue cases.
          p[0] = order == ChannelOrder::RGB ? c.r : c.b;
          p[1] = c.g;
          p[2] = order == ChannelOrder::RGB ? c.b : c.r;
          if (channels == 4) p[3] = 0xEE;  // must not count
        }
      }
      Image grey(kWidth, 2, 1);
      ASSERT_TRUE(ConvertToGrey(colour.View(), grey.View(), order));
      for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          ASSERT_EQ(grey.Row(y)[x], cases[(x + y) % kCases].grey) << channels << "ch x" << x;
        }
      }
    }
  }
}

TEST(ExpandGreyToColor, RepeatsTheGreyInEveryColourByte) {
  const Image grey = testing::RandomImage(45, 3, 1, 8);
  for (int channels : {3, 4}) {
    Image colour(45, 3, channels);
    ASSERT_TRUE(ExpandGreyToColor(grey.View(), colour.View()));
    // Checking the last of the three rows also proves that both strides were followed.
    for (int x = 0; x < 45; ++x) {
      const std::uint8_t* p = colour.Row(2) + x * channels;
      EXPECT_EQ(p[0], grey.Row(2)[x]);
      EXPECT_EQ(p[1], grey.Row(2)[x]);
      EXPECT_EQ(p[2], grey.Row(2)[x]);
      if (channels == 4) {
        EXPECT_EQ(p[3], 255);
      }
    }
  }
}

TEST(EqualizeHistogram, SpreadsTheLevelsOverTheFullRange) {
  Image image(4, 2, 1);
  const std::uint8_t levels[8] = {10, 20, 20, 30, 30, 30, 30, 200};
  for (int i = 0; i < 8; ++i) image.Row(i / 4)[i % 4] = levels[i];
  Image out(4, 2, 1);
  ASSERT_TRUE(EqualizeHistogram(image.View(), out.View()));
  // cdf: 10 -> 1, 20 -> 3, 30 -> 7, 200 -> 8; (cdf - 1) * 255 / 7 rounded.
  const std::uint8_t expected[8] = {0, 73, 73, 219, 219, 219, 219, 255};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.Row(i / 4)[i % 4], expected[i]) << i;
  // The same image is now source and destination, so the histogram has to be complete before the
  // first pixel is overwritten.
  ASSERT_TRUE(EqualizeHistogram(ConstImageView(image.View()), image.View()));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(image.Row(i / 4)[i % 4], expected[i]) << i;

  // With a single level the divisor of the formula, pixel count minus first cdf value, is 25 - 25
  // = 0. The level has to come through unchanged.
  Image flat(5, 5, 1);
  testing::Fill(flat, 77);
  ASSERT_TRUE(EqualizeHistogram(ConstImageView(flat.View()), flat.View()));
  EXPECT_EQ(flat.Row(4)[4], 77);
}

TEST(GreyPrimitives, RefuseBadArguments) {
  Image colour(8, 8, 3);
  Image grey(8, 8, 1);
  Image smallGrey(7, 8, 1);
  EXPECT_FALSE(ConvertToGrey(grey.View(), smallGrey.View(), ChannelOrder::RGB));
  EXPECT_FALSE(ConvertToGrey(colour.View(), smallGrey.View(), ChannelOrder::RGB));
  // The sizes agree here, so it is the 3-channel destination that must be refused.
  EXPECT_FALSE(ConvertToGrey(colour.View(), colour.View(), ChannelOrder::RGB));
  EXPECT_FALSE(ExpandGreyToColor(colour.View(), colour.View()));
  EXPECT_FALSE(EqualizeHistogram(colour.View(), colour.View()));
  EXPECT_FALSE(EqualizeHistogram(grey.View(), smallGrey.View()));
}

}  // namespace
}  // namespace platform

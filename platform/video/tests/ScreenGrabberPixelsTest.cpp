/*
 * Checks the conversion of screen rows to RGB bytes. A table of layouts goes through both the
 * converter that SelectConverter picks and the general ConvertRowMasks loop, against the same
 * expected colours. The two are then compared with each other over a range of row lengths, and
 * layouts that cannot be converted must be refused.
 */
#include "platform/video/ScreenGrabberPixels.h"

#include <array>
#include <vector>

#include <gtest/gtest.h>

namespace platform::screen_detail {
namespace {

struct LayoutCase {
  const char* name;
  // Bits per pixel, the red, green and blue masks, then whether the most significant byte comes
  // first.
  PixelLayout layout;
  std::vector<std::uint8_t> pixel;      // one pixel as the server stores it
  std::array<std::uint8_t, 3> rgb;      // what it must become
};

TEST(ScreenGrabberPixels, EveryLayoutBecomesRgbWithFullIntensityKept) {
  // Narrow channels widen by repeating their high bits, so full intensity reaches 255: in 5-5-5,
  // red 10000 becomes 10000100, 0x84, and blue 11111 becomes 0xFF rather than 0xF8.
  const LayoutCase cases[] = {
      {"32-bit BGRX", {32, 0xFF0000, 0xFF00, 0xFF, false}, {0x56, 0x34, 0x12, 0x99}, {0x12, 0x34, 0x56}},
      {"32-bit, server most significant byte first", {32, 0xFF0000, 0xFF00, 0xFF, true}, {0x99, 0x12, 0x34, 0x56},
       {0x12, 0x34, 0x56}},
      {"32-bit RGBX masks", {32, 0xFF, 0xFF00, 0xFF0000, false}, {0x12, 0x34, 0x56, 0x00}, {0x12, 0x34, 0x56}},
      {"24-bit packed", {24, 0xFF0000, 0xFF00, 0xFF, false}, {0x56, 0x34, 0x12}, {0x12, 0x34, 0x56}},
      {"16-bit 5-6-5 white", {16, 0xF800, 0x07E0, 0x001F, false}, {0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
      // r 0x15, g 0x2A, b 0x0A: 10101 101010 01010
      {"16-bit 5-6-5 mixed", {16, 0xF800, 0x07E0, 0x001F, false}, {0x4A, 0xAD}, {0xAD, 0xAA, 0x52}},
      {"16-bit 5-6-5 most significant byte first", {16, 0xF800, 0x07E0, 0x001F, true}, {0xAD, 0x4A},
       {0xAD, 0xAA, 0x52}},
      // r 16, g 1, b 31 in 5-5-5: 0 10000 00001 11111
      {"15-bit 5-5-5", {16, 0x7C00, 0x03E0, 0x001F, false}, {0x3F, 0x40}, {0x84, 0x08, 0xFF}},
      {"8-bit 3-3-2", {8, 0xE0, 0x1C, 0x03, false}, {0xE3}, {0xFF, 0x00, 0xFF}},
  };
  for (const LayoutCase& c : cases) {
    ASSERT_TRUE(IsSupportedLayout(c.layout)) << c.name;
    // Seventeen pixels, so that a sixteen-pixel kernel meets its tail as well.
    std::vector<std::uint8_t> row;
    for (int i = 0; i < 17; ++i) row.insert(row.end(), c.pixel.begin(), c.pixel.end());
    for (RowConverter convert : {SelectConverter(c.layout), static_cast<RowConverter>(ConvertRowMasks)}) {
      // The row fills 51 bytes; the filler after it shows a converter that writes too far.
      std::vector<std::uint8_t> out(17 * 3 + 8, 0xEE);
      convert(row.data(), out.data(), 17, c.layout);
      for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(out[3 * i], c.rgb[0]) << c.name << " pixel " << i;
        EXPECT_EQ(out[3 * i + 1], c.rgb[1]) << c.name << " pixel " << i;
        EXPECT_EQ(out[3 * i + 2], c.rgb[2]) << c.name << " pixel " << i;
      }
      EXPECT_EQ(out[17 * 3], 0xEE) << c.name << ": written past the row";
    }
  }
}

TEST(ScreenGrabberPixels, BgrxKernelMatchesTheMaskLoopAtEveryLength) {
  const PixelLayout layout;
  for (std::size_t pixels = 0; pixels <= 50; ++pixels) {
    std::vector<std::uint8_t> row(pixels * 4);
    // As 13 is odd, no value repeats within the 200 bytes of the longest row, so a misplaced byte
    // shows.
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<std::uint8_t>(i * 13 + 5);
    std::vector<std::uint8_t> fast(pixels * 3 + 16, 0xEE), slow(pixels * 3 + 16, 0xEE);
    SelectConverter(layout)(row.data(), fast.data(), pixels, layout);
    ConvertRowMasks(row.data(), slow.data(), pixels, layout);
    // Whole buffers are compared, so the 16 filler bytes after the row must match too.
    EXPECT_EQ(fast, slow) << pixels << " pixels";
  }
}

TEST(ScreenGrabberPixels, RefusesLayoutsItCannotConvert) {
  EXPECT_FALSE(IsSupportedLayout({12, 0xF00, 0xF0, 0xF, false})) << "12 bits per pixel";
  EXPECT_FALSE(IsSupportedLayout({32, 0xFF0000, 0xFF00, 0, false})) << "no blue";
  EXPECT_FALSE(IsSupportedLayout({32, 0xF0F000, 0xFF00, 0xFF, false})) << "split mask";
  // Red needs bits 16 to 23, which a 16-bit pixel does not have.
  EXPECT_FALSE(IsSupportedLayout({16, 0xFF0000, 0xFF00, 0xFF, false})) << "mask outside the pixel";
}

}  // namespace
}  // namespace platform::screen_detail

/*
 * Checks StoreFrame pixel by pixel against values worked out here, over several formats, row
 * orders, widths and alignments, and then that other formats are refused. Each case builds a
 * padded source frame, stores it and walks the output row by row, first the pixels, then the
 * padding up to the row's end.
 */
#include "framechannel/RowConvert.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "framechannel/FrameInfoBlock.h"

namespace framechannel_detail {
namespace {

// Neighbouring bytes differ by 7 modulo 256, so a swapped channel or a shifted pixel shows; the
// pattern repeats only after 256 bytes.
std::vector<std::uint8_t> Numbered(std::size_t bytes) {
  std::vector<std::uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return v;
}

TEST(RowConvert, StoresEachFormatWithRowOrderAndPadding) {
  struct Case {
    int format;
    bool reverse;
    std::uint32_t width, height, alignment;
  };
  const Case cases[] = {{kFormatCopy, false, 21, 3, 4},  {kFormatCopy, true, 21, 3, 4},
                        {kFormatSwap, false, 37, 4, 4},  {kFormatSwap, true, 37, 4, 1},
                        {kFormatSwapDrop, false, 37, 4, 4}, {kFormatSwapDrop, true, 19, 5, 8}};
  for (const Case& c : cases) {
    const int bpp = SourceBytesPerPixel(c.format);
    // Rounds the row up to the alignment: 63 bytes at alignment 4 become (63 + 3) / 4 * 4 = 64.
    const std::size_t sourceRow = (std::size_t{c.width} * bpp + c.alignment - 1) / c.alignment * c.alignment;
    const std::size_t row = FrameRowBytes(c.width, c.alignment);
    const auto source = Numbered(sourceRow * c.height);
    // Prefilled so that padding a swapping format leaves unwritten fails the check for 0.
    std::vector<std::uint8_t> out(row * c.height, 0xEE);
    ASSERT_TRUE(StoreFrame(c.format, c.reverse, source.data(), out.data(), c.width, c.height, c.alignment, row));
    for (std::uint32_t y = 0; y < c.height; ++y) {
      // With height 3 and reverse set, output row 0 comes from source row 2.
      const std::uint32_t from = c.reverse ? c.height - 1 - y : y;
      const std::uint8_t* src = source.data() + from * sourceRow;
      const std::uint8_t* dst = out.data() + y * row;
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::uint8_t* s = src + x * bpp;
        const bool copy = c.format == kFormatCopy;
        const std::uint8_t want[3] = {copy ? s[0] : s[2], s[1], copy ? s[2] : s[0]};
        ASSERT_TRUE(std::equal(want, want + 3, dst + 3 * x)) << "format " << c.format << " row " << y << " x " << x;
      }
      for (std::size_t i = std::size_t{3} * c.width; i < row; ++i) {
        // Format 1 copies the delivered padding; the swapping formats clear it.
        EXPECT_EQ(dst[i], c.format == kFormatCopy ? src[i] : 0) << "format " << c.format << " padding";
      }
    }
  }
}

// The output is one byte although the row is 3, so the refusal has to come before a pixel is
// written.
TEST(RowConvert, RefusesFormatsItDoesNotStore) {
  std::uint8_t byte = 0;
  for (int format : {0, 3, 5, -1}) {
    EXPECT_EQ(SourceBytesPerPixel(format), 0);
    EXPECT_FALSE(StoreFrame(format, false, &byte, &byte, 1, 1, 1, 3));
  }
}

}  // namespace
}  // namespace framechannel_detail

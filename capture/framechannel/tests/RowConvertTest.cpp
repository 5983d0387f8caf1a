/*
 * Checks the row conversion against a plain per-pixel definition kept in the test itself.
 * Patterned source bytes go through a kernel or a whole-frame store, and the result is compared
 * with bytes picked one at a time from the same source. Output buffers start out filled with a
 * marker value, so that bytes left unwritten or written past a row stand out. A last test covers
 * formats that must be refused.
 */
#include "capture/framechannel/RowConvert.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "capture/framechannel/FrameInfoBlock.h"

namespace framechannel_detail {
namespace {

// Steps of 7 modulo 256 repeat only after 256 bytes, so neighbouring bytes differ and a wrong
// offset shows. The bytes run 1, 8, 15, 22, and a swapped first pixel reads 15, 8, 1.
std::vector<std::uint8_t> Numbered(std::size_t bytes) {
  std::vector<std::uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return v;
}

// What a swapped row must hold: pixel p's bytes 2, 1, 0 from the source's pixel p.
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& source, int bytesPerPixel, std::size_t pixels) {
  std::vector<std::uint8_t> out;
  for (std::size_t p = 0; p < pixels; ++p) {
    // The source advances by bytesPerPixel but the output by three: with four bytes per pixel,
    // pixel 1 starts at byte 4 and byte 7 is dropped.
    const std::uint8_t* px = source.data() + p * bytesPerPixel;
    out.insert(out.end(), {px[2], px[1], px[0]});
  }
  return out;
}

// The selected kernels (shuffles on this machine) and the portable ones agree with the
// definition for every length around the sixteen-pixel blocks, and never write past the row.
TEST(RowConvert, KernelsSwapEveryPixelAndStopAtTheRowEnd) {
  const RowKernels& selected = SelectRowKernels();
  struct Kernel {
    RowFunction function;
    int bytesPerPixel;
    const char* name;
  };
  const Kernel kernels[] = {{selected.swap3, 3, "selected swap3"}, {selected.swap4, 4, "selected swap4"},
                            {SwapRow3Portable, 3, "portable swap3"}, {SwapRow4Portable, 4, "portable swap4"}};
  for (const Kernel& k : kernels) {
    for (std::size_t pixels : {0u, 1u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 100u}) {
      const auto source = Numbered(pixels * k.bytesPerPixel);
      // The sixteen spare bytes keep a short overrun inside the vector, where the loop below can
      // find it.
      std::vector<std::uint8_t> out(pixels * 3 + 16, 0xEE);
      k.function(source.data(), out.data(), pixels);
      const auto expected = Expected(source, k.bytesPerPixel, pixels);
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin())) << k.name << ", " << pixels << " pixels";
      for (std::size_t i = pixels * 3; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0xEE) << k.name << " wrote past " << pixels << " pixels";
      }
    }
  }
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
    // Source rows are padded to the same alignment as the stored ones: 21 pixels of 3 bytes are 63
    // bytes, and (63 + 3) / 4 * 4 gives 64.
    const std::size_t sourceRow = (std::size_t{c.width} * bpp + c.alignment - 1) / c.alignment * c.alignment;
    const std::size_t row = FrameRowBytes(c.width, c.alignment);
    const auto source = Numbered(sourceRow * c.height);
    std::vector<std::uint8_t> out(row * c.height, 0xEE);
    ASSERT_TRUE(StoreFrame(c.format, c.reverse, source.data(), out.data(), c.width, c.height, c.alignment, row));
    for (std::uint32_t y = 0; y < c.height; ++y) {
      // Reversed, stored rows 0, 1, 2 of a three-row frame come from source rows 2, 1, 0.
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

TEST(RowConvert, RefusesFormatsItDoesNotStore) {
  std::uint8_t byte = 0;
  for (int format : {0, 3, 5, -1}) {
    EXPECT_EQ(SourceBytesPerPixel(format), 0);
    // A stored pixel takes three bytes but both buffers hold one, so the refusal must come before
    // a pixel is touched.
    EXPECT_FALSE(StoreFrame(format, false, &byte, &byte, 1, 1, 1, 3));
  }
}

}  // namespace
}  // namespace framechannel_detail

#include "platform/imaging/RowSwap.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

std::vector<std::uint8_t> Numbered(std::size_t bytes) {
  std::vector<std::uint8_t> v(bytes);
  for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return v;
}

// What a swapped row must hold: pixel p's bytes 2, 1, 0 from the source's pixel p.
std::vector<std::uint8_t> Expected(const std::vector<std::uint8_t>& source, int bytesPerPixel, std::size_t pixels) {
  std::vector<std::uint8_t> out;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* px = source.data() + p * bytesPerPixel;
    out.insert(out.end(), {px[2], px[1], px[0]});
  }
  return out;
}

// Every kernel set this processor runs (the permutes and shuffles of this machine, and the
// portable loops) agrees with the definition for every length around the sixteen- and
// sixty-four-pixel blocks, and never writes past the row.
TEST(RowSwap, KernelsSwapEveryPixelAndStopAtTheRowEnd) {
  const auto sets = RunnableRowSwapKernels();
  ASSERT_FALSE(sets.empty());
  EXPECT_EQ(SelectRowSwapKernels().swap3, sets.front().swap3);
  EXPECT_STREQ(sets.back().name, "portable");
  for (const RowSwapKernels& set : sets) {
    for (const int bytesPerPixel : {3, 4}) {
      const RowSwapFunction function = bytesPerPixel == 3 ? set.swap3 : set.swap4To3;
      for (std::size_t pixels : {0u, 1u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 63u, 64u, 65u, 100u, 127u, 128u,
                                 129u, 191u, 200u, 320u}) {
        const auto source = Numbered(pixels * bytesPerPixel);
        std::vector<std::uint8_t> out(pixels * 3 + 64, 0xEE);
        function(source.data(), out.data(), pixels);
        const auto expected = Expected(source, bytesPerPixel, pixels);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), out.begin()))
            << set.name << ", " << bytesPerPixel << " bytes per pixel, " << pixels << " pixels";
        for (std::size_t i = pixels * 3; i < out.size(); ++i) {
          ASSERT_EQ(out[i], 0xEE) << set.name << " wrote past " << pixels << " pixels";
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform

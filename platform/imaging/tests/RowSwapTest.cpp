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

// The selected kernels (shuffles on this machine) and the portable ones agree with the
// definition for every length around the sixteen-pixel blocks, and never write past the row.
TEST(RowSwap, KernelsSwapEveryPixelAndStopAtTheRowEnd) {
  const RowSwapKernels& selected = SelectRowSwapKernels();
  struct Kernel {
    RowSwapFunction function;
    int bytesPerPixel;
    const char* name;
  };
  const Kernel kernels[] = {{selected.swap3, 3, "selected swap3"},
                            {selected.swap4To3, 4, "selected swap4To3"},
                            {SwapRow3Portable, 3, "portable swap3"},
                            {SwapRow4To3Portable, 4, "portable swap4To3"}};
  for (const Kernel& k : kernels) {
    for (std::size_t pixels : {0u, 1u, 5u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 64u, 100u}) {
      const auto source = Numbered(pixels * k.bytesPerPixel);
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

}  // namespace
}  // namespace platform

/*
 * Byte-wise loops for any pixel count, zero included, which also finish the pixels the vector
 * kernels leave over.
 */
#include "platform/imaging/RowSwap.h"

namespace platform {

void SwapRow3Portable(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, source += 3, destination += 3) {
    // Saved before the writes, so the exchange would hold even with destination equal to source.
    const std::uint8_t first = source[0];
    destination[0] = source[2];
    destination[1] = source[1];
    destination[2] = first;
  }
}

void SwapRow4To3Portable(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i, source += 4, destination += 3) {
    destination[0] = source[2];
    destination[1] = source[1];
    destination[2] = source[0];
  }
}

}  // namespace platform

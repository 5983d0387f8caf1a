#pragma once
// Small images with known contents for the primitive tests.

#include <cstdint>
#include <random>

#include "platform/imaging/Image.h"

namespace platform::testing {

// An image whose bytes are a repeatable pseudo-random pattern, padding included.
inline Image RandomImage(int width, int height, int channels, unsigned seed, int alignment = 4) {
  Image image(width, height, channels, alignment);
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < image.SizeBytes(); ++i) image.Data()[i] = static_cast<std::uint8_t>(random());
  return image;
}

inline void Fill(Image& image, std::uint8_t value) {
  for (std::size_t i = 0; i < image.SizeBytes(); ++i) image.Data()[i] = value;
}

}  // namespace platform::testing

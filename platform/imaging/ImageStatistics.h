#pragma once
// Statistics of 8-bit one-channel patches: the L1 norm (sum of the samples) and the normalised
// correlation coefficient of two patches of the same size. The patch functions read exactly the
// width x height samples they are given (never a byte past a row's end), so a patch may be the
// region of interest of a larger plane.

#include <cstdint>

#include "platform/imaging/Image.h"

namespace platform {

// Exact integer moments of two patches a and b of n samples each.
struct PatchMoments {
  std::uint64_t count = 0;   // n
  std::uint64_t sumA = 0;    // sum of a
  std::uint64_t sumB = 0;    // sum of b
  std::uint64_t sumAA = 0;   // sum of a * a
  std::uint64_t sumBB = 0;   // sum of b * b
  std::uint64_t sumAB = 0;   // sum of a * b
};

// Moments of the width x height patches at a and b (row steps strideA and strideB bytes).
// Any width and height from 0 up to Image::kMaxDimension each are exact; a zero size gives all 0.
PatchMoments ComputePatchMoments(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB,
                                 int width, int height);

// The normalised correlation coefficient (Pearson r) of the two patches the moments describe,
// rounded to float as the template-match primitive reports it:
//   (n*Sab - Sa*Sb) / sqrt((n*Saa - Sa^2) * (n*Sbb - Sb^2)).
// Not a number when either patch is flat (or empty): the denominator is then 0.
float CorrelationCoefficient(const PatchMoments& moments);

// Convenience form over two patches.
float CorrelationCoefficient(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
                             int height);

// L1 norm of an 8-bit patch: the sum of its samples (exact).
std::uint64_t SumL1(const std::uint8_t* data, int stride, int width, int height);

// L1 norm of a one-channel image's region of interest; 0 for an empty image or one with more
// than one channel.
std::uint64_t SumL1(const Image& image);

}  // namespace platform

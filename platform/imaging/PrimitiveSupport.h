#pragma once
// Internal helpers of the imaging primitives; not part of the module's interface.

#include <cstdint>

#include "platform/imaging/ImageView.h"

// Hot loops are plain C++ written for the vectoriser: inner loops run over blocks of a fixed
// pixel count, which GCC's -O2 cost model accepts. On x86-64 the kernels are also built for
// SSSE3 (byte shuffles) and AVX2 (wider lanes), picked once at load time; the results are the
// same bytes on every variant (no fused multiply-add is enabled).
// TAMREL_NO_CPU_CLONES (the ThreadSanitizer build) keeps the default variant only.
#if defined(__x86_64__) && !defined(TAMREL_NO_CPU_CLONES)
#define TAMREL_VECTOR_CLONES __attribute__((target_clones("default", "ssse3", "avx2")))
#else
#define TAMREL_VECTOR_CLONES
#endif

namespace platform::imaging_detail {

// Pixels per block of the vectorised inner loops.
inline constexpr int kBlock = 32;

// True when the two views touch a common byte range (a coarse test over their spans).
inline bool Overlap(const ConstImageView& a, const ConstImageView& b) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a.data);
  const auto b0 = reinterpret_cast<std::uintptr_t>(b.data);
  return a0 < b0 + b.SpanBytes() && b0 < a0 + a.SpanBytes();
}

// The same pixels: in-place operation.
inline bool SameArea(const ConstImageView& a, const ConstImageView& b) {
  return a.data == b.data && a.stride == b.stride;
}

inline bool SameGeometry(const ConstImageView& a, const ConstImageView& b) {
  return a.width == b.width && a.height == b.height && a.channels == b.channels;
}

}  // namespace platform::imaging_detail

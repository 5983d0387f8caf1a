// The row swap kernels on x86-64: SSSE3 byte shuffles, sixteen pixels at a time, when the processor
// has them (every x86-64 processor of the last fifteen years), else the portable loops.
#include "platform/imaging/RowSwap.h"

#include <array>
#include <cstdint>

#include <immintrin.h>

namespace platform {
namespace {

// Sixteen pixels of `BytesPerPixel` bytes are BytesPerPixel input vectors and three output
// vectors (48 bytes). Output byte k is byte 2 - k % 3 of pixel k / 3. masks[j][i] picks the
// bytes of output vector j that come from input vector i (0x80 yields 0 in pshufb).
template <int BytesPerPixel>
struct ShuffleMasks {
  alignas(16) std::uint8_t masks[3][BytesPerPixel][16];
  bool used[3][BytesPerPixel];
};

template <int BytesPerPixel>
constexpr ShuffleMasks<BytesPerPixel> MakeMasks() {
  ShuffleMasks<BytesPerPixel> result{};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < BytesPerPixel; ++i) {
      result.used[j][i] = false;
      for (int b = 0; b < 16; ++b) {
        const int k = 16 * j + b;
        const int source = BytesPerPixel * (k / 3) + 2 - k % 3;
        const bool here = source >= 16 * i && source < 16 * (i + 1);
        result.masks[j][i][b] = here ? static_cast<std::uint8_t>(source - 16 * i) : 0x80;
        result.used[j][i] = result.used[j][i] || here;
      }
    }
  }
  return result;
}

template <int BytesPerPixel>
constexpr ShuffleMasks<BytesPerPixel> kMasks = MakeMasks<BytesPerPixel>();

template <int BytesPerPixel>
__attribute__((target("ssse3"))) void SwapRowSsse3(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
  constexpr const ShuffleMasks<BytesPerPixel>& m = kMasks<BytesPerPixel>;
  std::size_t done = 0;
  for (; done + 16 <= pixels; done += 16, source += 16 * BytesPerPixel, destination += 48) {
    __m128i in[BytesPerPixel];
#pragma GCC unroll 4
    for (int i = 0; i < BytesPerPixel; ++i) {
      in[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16 * i));
    }
#pragma GCC unroll 3
    for (int j = 0; j < 3; ++j) {
      __m128i out = _mm_setzero_si128();
#pragma GCC unroll 4
      for (int i = 0; i < BytesPerPixel; ++i) {
        if (!m.used[j][i]) continue;
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(m.masks[j][i]));
        out = _mm_or_si128(out, _mm_shuffle_epi8(in[i], mask));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16 * j), out);
    }
  }
  if (BytesPerPixel == 3) {
    SwapRow3Portable(source, destination, pixels - done);
  } else {
    SwapRow4To3Portable(source, destination, pixels - done);
  }
}

__attribute__((target("ssse3"))) void SwapRow3Ssse3(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
  SwapRowSsse3<3>(source, destination, pixels);
}

__attribute__((target("ssse3"))) void SwapRow4To3Ssse3(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
  SwapRowSsse3<4>(source, destination, pixels);
}

}  // namespace

const RowSwapKernels& SelectRowSwapKernels() {
  static const RowSwapKernels kernels = __builtin_cpu_supports("ssse3")
                                            ? RowSwapKernels{SwapRow3Ssse3, SwapRow4To3Ssse3}
                                            : RowSwapKernels{SwapRow3Portable, SwapRow4To3Portable};
  return kernels;
}

}  // namespace platform

// The row swap kernels on x86-64: AVX-512 byte permutes (VBMI), sixty-four pixels at a time, on
// the processors that have them; else SSSE3 byte shuffles, sixteen pixels at a time (every x86-64
// processor of the last fifteen years); else the portable loops.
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

// Sixty-four pixels make three 64-byte output vectors. Output byte k comes from byte
// BytesPerPixel * (k / 3) + 2 - k % 3 of the block; every output vector takes its bytes from a
// 128-byte window of the input, two vectors that one two-source permute picks from.
// index[j][b] is the byte of output vector j's window that its byte b takes.
template <int BytesPerPixel>
struct PermuteIndexes {
  alignas(64) std::uint8_t index[3][64];
};

template <int BytesPerPixel>
constexpr PermuteIndexes<BytesPerPixel> MakePermuteIndexes() {
  // Four-byte pixels: output vector j takes from input vectors j and j + 1. Three-byte pixels:
  // the first from input vectors 0 and 1, the last from 1 and 2, and the middle one from all
  // three, so its window starts four bytes before the second input vector.
  constexpr int kWindows[2][3] = {{0, 60, 64}, {0, 64, 128}};
  PermuteIndexes<BytesPerPixel> result{};
  for (int j = 0; j < 3; ++j) {
    const int window = kWindows[BytesPerPixel - 3][j];
    for (int b = 0; b < 64; ++b) {
      const int k = 64 * j + b;
      result.index[j][b] = static_cast<std::uint8_t>(BytesPerPixel * (k / 3) + 2 - k % 3 - window);
    }
  }
  return result;
}

template <int BytesPerPixel>
constexpr PermuteIndexes<BytesPerPixel> kPermute = MakePermuteIndexes<BytesPerPixel>();

// Every index stays inside its 128-byte window.
template <int BytesPerPixel>
constexpr bool IndexesInWindows() {
  for (const auto& row : kPermute<BytesPerPixel>.index) {
    for (const std::uint8_t i : row) {
      if (i >= 128) return false;
    }
  }
  return true;
}
static_assert(IndexesInWindows<3>() && IndexesInWindows<4>());

#define TAMREL_AVX512_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

template <int BytesPerPixel>
TAMREL_AVX512_VBMI void SwapRowAvx512(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
  constexpr const PermuteIndexes<BytesPerPixel>& p = kPermute<BytesPerPixel>;
  const __m512i index0 = _mm512_load_si512(p.index[0]);
  const __m512i index1 = _mm512_load_si512(p.index[1]);
  const __m512i index2 = _mm512_load_si512(p.index[2]);
  std::size_t done = 0;
  for (; done + 64 <= pixels; done += 64, source += 64 * BytesPerPixel, destination += 192) {
    const __m512i in0 = _mm512_loadu_si512(source);
    const __m512i in1 = _mm512_loadu_si512(source + 64);
    const __m512i in2 = _mm512_loadu_si512(source + 128);
    __m512i low1, high1, low2, high2;
    if constexpr (BytesPerPixel == 3) {
      // Bytes 60..123 and 124..187 of the block, loaded again from the cache: two loads cost
      // less than two alignments on the port the permutes use.
      low1 = _mm512_loadu_si512(source + 60);
      high1 = _mm512_loadu_si512(source + 124);
      low2 = in1;
      high2 = in2;
    } else {
      low1 = in1;
      high1 = in2;
      low2 = in2;
      high2 = _mm512_loadu_si512(source + 192);
    }
    _mm512_storeu_si512(destination, _mm512_permutex2var_epi8(in0, index0, in1));
    _mm512_storeu_si512(destination + 64, _mm512_permutex2var_epi8(low1, index1, high1));
    _mm512_storeu_si512(destination + 128, _mm512_permutex2var_epi8(low2, index2, high2));
  }
  SwapRowSsse3<BytesPerPixel>(source, destination, pixels - done);
}

TAMREL_AVX512_VBMI void SwapRow3Avx512(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
  SwapRowAvx512<3>(source, destination, pixels);
}

TAMREL_AVX512_VBMI void SwapRow4To3Avx512(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels) {
  SwapRowAvx512<4>(source, destination, pixels);
}

constexpr RowSwapKernels kAvx512{SwapRow3Avx512, SwapRow4To3Avx512, "AVX-512 VBMI"};
constexpr RowSwapKernels kSsse3{SwapRow3Ssse3, SwapRow4To3Ssse3, "SSSE3"};
constexpr RowSwapKernels kPortable{SwapRow3Portable, SwapRow4To3Portable, "portable"};

struct Runnable {
  RowSwapKernels sets[3];
  std::size_t count = 0;
};

const Runnable& RunnableSets() {
  static const Runnable runnable = [] {
    Runnable r{};
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi")) {
      r.sets[r.count++] = kAvx512;
    }
    if (__builtin_cpu_supports("ssse3")) r.sets[r.count++] = kSsse3;
    r.sets[r.count++] = kPortable;
    return r;
  }();
  return runnable;
}

}  // namespace

const RowSwapKernels& SelectRowSwapKernels() { return RunnableSets().sets[0]; }

std::span<const RowSwapKernels> RunnableRowSwapKernels() {
  const Runnable& r = RunnableSets();
  return {r.sets, r.count};
}

}  // namespace platform

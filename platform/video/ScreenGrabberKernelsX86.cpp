// The B, G, R, unused converter on x86-64: SSSE3 byte shuffles, sixteen pixels (64 bytes in,
// 48 out) at a time, when the processor has them.
#include "platform/video/ScreenGrabberPixels.h"

#include <immintrin.h>

namespace platform::screen_detail {
namespace {

// Each input vector holds four pixels; its shuffle packs their R, G, B into the low 12 bytes.
// The four packed pieces are then joined into three output vectors.
__attribute__((target("ssse3"))) void ConvertRowBgrxSsse3(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels,
                         const PixelLayout& layout) {
  const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  std::size_t done = 0;
  for (; done + 16 <= pixels; done += 16, source += 64, destination += 48) {
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), pack);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16)), pack);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32)), pack);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 48)), pack);
    // Output bytes 0-11 from a, 12-23 from b, 24-35 from c, 36-47 from d.
    const __m128i out0 = _mm_or_si128(a, _mm_slli_si128(b, 12));
    const __m128i out1 = _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8));
    const __m128i out2 = _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), out0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 16), out1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + 32), out2);
  }
  ConvertRowBgrxPortable(source, destination, pixels - done, layout);
}

}  // namespace

RowConverter BgrxConverter() {
  static const RowConverter converter = __builtin_cpu_supports("ssse3") ? ConvertRowBgrxSsse3 : ConvertRowBgrxPortable;
  return converter;
}

}  // namespace platform::screen_detail

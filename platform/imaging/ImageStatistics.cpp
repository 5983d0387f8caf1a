/*
 * Sums samples, squares and cross products of 8-bit patches in exact integers and derives the
 * correlation coefficient from them. The public functions check their input and pass it to
 * MomentsImpl or SumImpl, which have an SSE2 and a plain form; on x86-64 wide rows go to AVX2 when
 * the processor has it. Because the sums are integers, the order of adding does not matter, the
 * paths agree exactly and partial results can be added. The vector code gathers products in 32-bit
 * lanes that must be widened into 64 bits in time, and once more before the totals are read.
 */
#include "platform/imaging/ImageStatistics.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace platform {
namespace {

#if defined(__SSE2__)

// Lane masks keeping the last k of 16 bytes (k = 0..16).
struct TailMasks {
  // Row k is the mask for k kept samples: keepLast[3] is 0xFF in lanes 13 to 15 and 0 elsewhere.
  alignas(16) std::uint8_t keepLast[17][16];
  constexpr TailMasks() : keepLast{} {
    for (int k = 0; k <= 16; ++k)
      for (int i = 0; i < 16; ++i) keepLast[k][i] = i >= 16 - k ? 0xFF : 0x00;
  }
};
constexpr TailMasks kTailMasks;

// 32-bit lane sums of squares and cross products; widened into 64 bits before they can wrap.
struct VectorSums {
  // Sample sums go straight into 64-bit lanes and need no widening; only the three product sums
  // take the detour through 32 bits.
  __m128i sumA = _mm_setzero_si128();   // two 64-bit lanes (psadbw)
  __m128i sumB = _mm_setzero_si128();
  __m128i aa32 = _mm_setzero_si128();   // four 32-bit lanes
  __m128i bb32 = _mm_setzero_si128();
  __m128i ab32 = _mm_setzero_si128();
  __m128i aa64 = _mm_setzero_si128();   // two 64-bit lanes
  __m128i bb64 = _mm_setzero_si128();
  __m128i ab64 = _mm_setzero_si128();
  int pending = 0;                      // chunks added into the 32-bit lanes since the last widening

  void Add(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    // Against zero, the sum of absolute differences is simply the sum of 8 bytes, one result per
    // 64-bit lane.
    sumA = _mm_add_epi64(sumA, _mm_sad_epu8(a, zero));
    sumB = _mm_add_epi64(sumB, _mm_sad_epu8(b, zero));
    // Interleaving with zero turns the bytes into 16-bit values. madd then multiplies them and
    // adds neighbouring pairs, so a 32-bit lane receives two products from the low half and two
    // from the high half.
    const __m128i aLo = _mm_unpacklo_epi8(a, zero), aHi = _mm_unpackhi_epi8(a, zero);
    const __m128i bLo = _mm_unpacklo_epi8(b, zero), bHi = _mm_unpackhi_epi8(b, zero);
    aa32 = _mm_add_epi32(aa32, _mm_add_epi32(_mm_madd_epi16(aLo, aLo), _mm_madd_epi16(aHi, aHi)));
    bb32 = _mm_add_epi32(bb32, _mm_add_epi32(_mm_madd_epi16(bLo, bLo), _mm_madd_epi16(bHi, bHi)));
    ab32 = _mm_add_epi32(ab32, _mm_add_epi32(_mm_madd_epi16(aLo, bLo), _mm_madd_epi16(aHi, bHi)));
    ++pending;
  }

  // A 32-bit lane grows by at most 4 * 255 * 255 per chunk; 4096 chunks stay below 2^32.
  void WidenIfNeeded() {
    // Called once per row, so pending can overshoot: 4095 chunks plus the 1024 of a 16384-sample
    // row make 5119, and 5119 * 260100 is about 1.33e9, still well inside 32 bits.
    if (pending >= 4096) Widen();
  }

  void Widen() {
    const __m128i zero = _mm_setzero_si128();
    auto widen = [&](__m128i& wide, __m128i& narrow) {
      // Interleaving with zero extends the lanes as unsigned numbers. Lanes 0 and 2 end up in one
      // 64-bit sum, 1 and 3 in the other, which is fine as Total adds both.
      wide = _mm_add_epi64(wide, _mm_add_epi64(_mm_unpacklo_epi32(narrow, zero), _mm_unpackhi_epi32(narrow, zero)));
      // Must be cleared, or the next widening would count these products again.
      narrow = zero;
    };
    widen(aa64, aa32);
    widen(bb64, bb32);
    widen(ab64, ab32);
    pending = 0;
  }

  static std::uint64_t Total(__m128i v) {
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    return lanes[0] + lanes[1];
  }
};

inline __m128i Load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Reads 8 bytes only and zeroes the upper half.
inline __m128i Load8(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Reads the last `width mod 16` samples of a row of at least 8 samples as one 16-lane chunk
// whose other lanes are 0, without reading outside the row: the load overlaps bytes that the
// full chunks already counted, and the mask drops them.
inline __m128i LoadTail(const std::uint8_t* row, int width, __m128i mask) {
  // For width 20 this loads samples 4 to 19 and the mask keeps the last four, 16 to 19; the full
  // chunk had 0 to 15.
  if (width >= 16) return _mm_and_si128(Load16(row + width - 16), mask);
  // 8..15 samples: the first 8 in the low half, the last 8 (overlapping) in the high half.
  const __m128i v = _mm_unpacklo_epi64(Load8(row), Load8(row + width - 8));
  // For width 10 the low half holds samples 0 to 7 and the high half 2 to 9, of which the mask
  // keeps 8 and 9. Each sample thus counts once.
  return _mm_and_si128(v, mask);
}

// The mask LoadTail takes for a row of `width` (at least 8) samples.
inline __m128i TailMask(int width) {
  // A multiple of 16 gives an all-zero mask; callers then skip the tail altogether.
  if (width >= 16) return Load16(kTailMasks.keepLast[width % 16]);
  // Low half: all 8 lanes; high half: the last (width - 8) of its 8 lanes.
  alignas(16) std::uint8_t bytes[16];
  std::memset(bytes, 0xFF, 8);
  // For width 10 this copies the upper half of keepLast[2], whose last two bytes are set. For
  // width 8 the half is all 0, as the low half already covers the row.
  std::memcpy(bytes + 8, kTailMasks.keepLast[width - 8] + 8, 8);
  return Load16(bytes);
}

PatchMoments MomentsSse2(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
                         int height) {
  PatchMoments m;
  // LoadTail reads 8 bytes at a time, so a narrower row would be read past its end.
  if (width < 8) {
    // Too narrow for a vector chunk: plain sums.
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * strideA;
      const std::uint8_t* rb = b + static_cast<std::ptrdiff_t>(y) * strideB;
      for (int x = 0; x < width; ++x) {
        const std::uint32_t va = ra[x], vb = rb[x];
        m.sumA += va;
        m.sumB += vb;
        m.sumAA += va * va;
        m.sumBB += vb * vb;
        m.sumAB += va * vb;
      }
    }
    m.count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    return m;
  }

  const int full = width / 16;
  const __m128i tailMask = TailMask(width);
  // Rows of 8 to 15 samples have no full chunk and consist of the tail alone. Width 40 takes two
  // full chunks and a tail of 8.
  const bool hasTail = width < 16 || width % 16 != 0;

  VectorSums s;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * strideA;
    const std::uint8_t* rb = b + static_cast<std::ptrdiff_t>(y) * strideB;
    for (int k = 0; k < full; ++k) s.Add(Load16(ra + 16 * k), Load16(rb + 16 * k));
    // Both rows use the same width and mask, so each lane pairs samples of the same column, and
    // dropped lanes add 0 to every sum.
    if (hasTail) s.Add(LoadTail(ra, width, tailMask), LoadTail(rb, width, tailMask));
    s.WidenIfNeeded();
  }
  // The totals come from the 64-bit lanes only; without this last step the products of the rows
  // since the previous widening would be lost.
  s.Widen();
  m.count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  m.sumA = VectorSums::Total(s.sumA);
  m.sumB = VectorSums::Total(s.sumB);
  m.sumAA = VectorSums::Total(s.aa64);
  m.sumBB = VectorSums::Total(s.bb64);
  m.sumAB = VectorSums::Total(s.ab64);
  return m;
}

#if defined(__x86_64__)
// Lets a single function use AVX2 while the rest keeps the baseline instruction set. Such a
// function may run only after HasAvx2 has returned true.
#define TAMREL_AVX2 __attribute__((target("avx2")))

// The sums of MomentsSse2 over 32 samples at a time, for rows of a multiple of 32 samples.
TAMREL_AVX2 PatchMoments MomentsAvx2(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
                                     int height) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i sumA = zero, sumB = zero;              // four 64-bit lanes (psadbw)
  __m256i aa32 = zero, bb32 = zero, ab32 = zero;  // eight 32-bit lanes
  __m256i aa64 = zero, bb64 = zero, ab64 = zero;  // four 64-bit lanes
  int pending = 0;
  // A 32-bit lane grows by at most 4 * 255 * 255 per chunk; 4096 chunks stay below 2^32.
  const auto widen = [zero](__m256i& wide, __m256i& narrow) TAMREL_AVX2 {
    wide = _mm256_add_epi64(wide, _mm256_add_epi64(_mm256_unpacklo_epi32(narrow, zero), _mm256_unpackhi_epi32(narrow, zero)));
    narrow = zero;
  };
  // Leftover samples would be ignored here yet still be counted in m.count, hence the need for a
  // width that is a multiple of 32.
  const int chunks = width / 32;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * strideA;
    const std::uint8_t* rb = b + static_cast<std::ptrdiff_t>(y) * strideB;
    for (int k = 0; k < chunks; ++k) {
      const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ra + 32 * k));
      const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rb + 32 * k));
      sumA = _mm256_add_epi64(sumA, _mm256_sad_epu8(va, zero));
      sumB = _mm256_add_epi64(sumB, _mm256_sad_epu8(vb, zero));
      // These unpacks work within each 128-bit half, so samples are not in row order. a and b are
      // rearranged alike, which keeps the pairs together.
      const __m256i aLo = _mm256_unpacklo_epi8(va, zero), aHi = _mm256_unpackhi_epi8(va, zero);
      const __m256i bLo = _mm256_unpacklo_epi8(vb, zero), bHi = _mm256_unpackhi_epi8(vb, zero);
      aa32 = _mm256_add_epi32(aa32, _mm256_add_epi32(_mm256_madd_epi16(aLo, aLo), _mm256_madd_epi16(aHi, aHi)));
      bb32 = _mm256_add_epi32(bb32, _mm256_add_epi32(_mm256_madd_epi16(bLo, bLo), _mm256_madd_epi16(bHi, bHi)));
      ab32 = _mm256_add_epi32(ab32, _mm256_add_epi32(_mm256_madd_epi16(aLo, bLo), _mm256_madd_epi16(aHi, bHi)));
      // Tested after every chunk, so a lane never exceeds 4096 * 260100 = 1065369600.
      if (++pending == 4096) {
        widen(aa64, aa32);
        widen(bb64, bb32);
        widen(ab64, ab32);
        pending = 0;
      }
    }
  }
  // Moves the remaining products, fewer than 4096 chunks' worth, before the totals are taken.
  widen(aa64, aa32);
  widen(bb64, bb32);
  widen(ab64, ab32);
  const auto total = [](__m256i v) TAMREL_AVX2 {
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
  };
  PatchMoments m;
  m.count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  m.sumA = total(sumA);
  m.sumB = total(sumB);
  m.sumAA = total(aa64);
  m.sumBB = total(bb64);
  m.sumAB = total(ab64);
  return m;
}

bool HasAvx2() {
  // The processor is asked once, on the first call; later calls read the stored answer.
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

PatchMoments MomentsImpl(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
                         int height) {
#if defined(__x86_64__)
  if (width >= 32 && HasAvx2()) {
    // The leading multiple of 32 samples of each row 32 at a time, the rest as before.
    const int wide = width / 32 * 32;
    PatchMoments m = MomentsAvx2(a, strideA, b, strideB, wide, height);
    if (wide == width) return m;
    const PatchMoments rest = MomentsSse2(a + wide, strideA, b + wide, strideB, width - wide, height);
    // The two column ranges are disjoint, so every moment, the count included, is the sum of its
    // parts. The coefficient itself could not be combined this way.
    m.count += rest.count;
    m.sumA += rest.sumA;
    m.sumB += rest.sumB;
    m.sumAA += rest.sumAA;
    m.sumBB += rest.sumBB;
    m.sumAB += rest.sumAB;
    return m;
  }
#endif
  return MomentsSse2(a, strideA, b, strideB, width, height);
}

std::uint64_t SumImpl(const std::uint8_t* data, int stride, int width, int height) {
  std::uint64_t total = 0;
  if (width < 8) {
    // Same limit as in MomentsSse2: LoadTail needs at least 8 samples in a row.
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < width; ++x) total += row[x];
    }
    return total;
  }
  const int full = width / 16;
  const __m128i tailMask = TailMask(width);
  const bool hasTail = width < 16 || width % 16 != 0;
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    // Sums of bytes land directly in 64-bit lanes, so no pending count or widening is needed.
    for (int k = 0; k < full; ++k) sum = _mm_add_epi64(sum, _mm_sad_epu8(Load16(row + 16 * k), zero));
    if (hasTail) sum = _mm_add_epi64(sum, _mm_sad_epu8(LoadTail(row, width, tailMask), zero));
  }
  return VectorSums::Total(sum);
}

#else  // no SSE2: plain loops

PatchMoments MomentsImpl(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
                         int height) {
  PatchMoments m;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* ra = a + static_cast<std::ptrdiff_t>(y) * strideA;
    const std::uint8_t* rb = b + static_cast<std::ptrdiff_t>(y) * strideB;
    // The worst case is 16384 * 255 * 255 = 1065369600. Adding into the 64-bit moments after each
    // row keeps it from building up over rows.
    std::uint32_t sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;  // one row of at most 16384 samples fits
    for (int x = 0; x < width; ++x) {
      const std::uint32_t va = ra[x], vb = rb[x];
      sa += va;
      sb += vb;
      saa += va * va;
      sbb += vb * vb;
      sab += va * vb;
    }
    m.sumA += sa;
    m.sumB += sb;
    m.sumAA += saa;
    m.sumBB += sbb;
    m.sumAB += sab;
  }
  m.count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  return m;
}

std::uint64_t SumImpl(const std::uint8_t* data, int stride, int width, int height) {
  std::uint64_t total = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = data + static_cast<std::ptrdiff_t>(y) * stride;
    // Restarts for each row: at most 16384 * 255 = 4177920.
    std::uint32_t s = 0;
    for (int x = 0; x < width; ++x) s += row[x];
    total += s;
  }
  return total;
}

#endif

bool ValidPatch(const std::uint8_t* data, int width, int height) {
  // The upper limit also carries the overflow bounds of the 32-bit sums above, so raising it means
  // working those out again. The stride is not checked and remains the caller's duty.
  return data != nullptr && width > 0 && height > 0 && width <= Image::kMaxDimension &&
         height <= Image::kMaxDimension;
}

}  // namespace

PatchMoments ComputePatchMoments(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB,
                                 int width, int height) {
  // The empty moments make CorrelationCoefficient return not-a-number, so a refused patch looks
  // like a flat one there.
  if (!ValidPatch(a, width, height) || !ValidPatch(b, width, height)) return {};
  return MomentsImpl(a, strideA, b, strideB, width, height);
}

float CorrelationCoefficient(const PatchMoments& m) {
  // n * S(a^2) reaches 2^28 * 2^44 for the largest patches: exact in 128 bits.
  using Wide = __int128;
  const Wide n = static_cast<Wide>(m.count);
  // All three terms are scaled by n squared, which cancels in the quotient and avoids rounding a
  // mean. For a = 1, 2, 3 and b = 2, 4, 6 the covariance is 3 * 28 - 6 * 12 = 12 and the variances
  // are 6 and 24, so r = 12 / sqrt(144) = 1.
  const Wide covariance = n * static_cast<Wide>(m.sumAB) - static_cast<Wide>(m.sumA) * static_cast<Wide>(m.sumB);
  const Wide varianceA = n * static_cast<Wide>(m.sumAA) - static_cast<Wide>(m.sumA) * static_cast<Wide>(m.sumA);
  const Wide varianceB = n * static_cast<Wide>(m.sumBB) - static_cast<Wide>(m.sumB) * static_cast<Wide>(m.sumB);
  // Integer arithmetic makes a flat patch exactly 0: four samples of 7 give 4 * 196 - 28 * 28 = 0.
  // No tolerance is needed.
  if (varianceA <= 0 || varianceB <= 0) return std::numeric_limits<float>::quiet_NaN();
  // The roots are taken separately because the product of two large variances could exceed even
  // 128 bits as an integer.
  const double denominator = std::sqrt(static_cast<double>(varianceA)) * std::sqrt(static_cast<double>(varianceB));
  return static_cast<float>(static_cast<double>(covariance) / denominator);
}

float CorrelationCoefficient(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width,
                             int height) {
  return CorrelationCoefficient(ComputePatchMoments(a, strideA, b, strideB, width, height));
}

std::uint64_t SumL1(const std::uint8_t* data, int stride, int width, int height) {
  // A refused patch gives 0, the same as an all-black one, so callers that care must check their
  // arguments first.
  if (!ValidPatch(data, width, height)) return 0;
  return SumImpl(data, stride, width, height);
}

std::uint64_t SumL1(const Image& image) {
  if (image.Empty() || image.Channels() != 1) return 0;
  const Rect roi = image.Roi();
  if (roi.width == 0 || roi.height == 0) return 0;
  // Starts at the region's first sample but steps by the full image stride, so columns outside the
  // region are skipped.
  return SumImpl(image.Row(roi.y) + roi.x, image.Stride(), roi.width, roi.height);
}

}  // namespace platform

/*
 * Turns pixel rows into planes and 8 x 8 blocks into the quantised coefficients a JPEG entropy
 * coder takes. Colour conversion writes luma and chroma planes, the down-samplers halve chroma
 * planes, and the forward DCT reads one block of samples and scales its result by a prepared
 * table. That table comes from a quantiser table, optionally scaled for quality first, and must be
 * built before the first transform. Vector paths sit beside scalar ones and use the same
 * arithmetic, so both give the same bytes. Everything works in buffers of the caller, with row
 * steps counted in bytes.
 */
#include "platform/imaging/JpegPrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the SSSE3 row converter, which is picked at run time; the down-samplers instead use SSE2
// where the build itself enables it.
#define TAMREL_JPEG_X86 1
#endif

namespace platform {


// __DATE__ is the day of compilation, so builds of identical source on different days report
// different versions.
JpegPrimitivesVersion GetJpegPrimitivesVersion() { return {1, 0, 1, __DATE__}; }

namespace {

// BT.601 full-range weights in 15-bit fixed point; each row sums to 32768 (Y: 32769, which the
// final shift absorbs), so grey stays grey. The chroma offset is 128.5 in the same scale: the
// extra half rounds.
constexpr int kShift = 15;
// With a sum of 32769, white still gives 255: (32769 * 255 + 16384) >> 15 = 255.
constexpr int kYr = 9798, kYg = 19235, kYb = 3736;
// The chroma weights cancel out, -5529 - 10855 + 16384 = 0, so any grey leaves just the offset and
// gives 128. Each weight must also fit a signed 16-bit lane for the vector path.
constexpr int kCbR = -5529, kCbG = -10855, kCbB = 16384;
constexpr int kCrR = 16384, kCrG = -13720, kCrB = -2664;
constexpr int kYRound = 1 << (kShift - 1);
// 257 * 16384 = 4210688, too large for a 16-bit weight; the vector path therefore forms it as a
// product of these two factors.
constexpr int kChromaOffset = 257 << (kShift - 1);

// The upper bound is really reached: Cb of pure blue is (16384 * 255 + 4210688) >> 15 = 256, which
// would wrap to 0 without the clamp.
inline std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }
inline std::uint8_t LumaOf(int r, int g, int b) { return Clamp8((kYr * r + kYg * g + kYb * b + kYRound) >> kShift); }
inline std::uint8_t CbOf(int r, int g, int b) {
  return Clamp8((kCbR * r + kCbG * g + kCbB * b + kChromaOffset) >> kShift);
}
inline std::uint8_t CrOf(int r, int g, int b) {
  return Clamp8((kCrR * r + kCrG * g + kCrB * b + kChromaOffset) >> kShift);
}

// Converts pixels from..to - 1 of a row, so it serves both as the whole conversion and as the tail
// of the vector loop. A null cb means luma alone, and cr is then not touched; with 4-byte pixels
// the fourth byte is ignored.
void RgbRowScalar(const std::uint8_t* s, int pixelBytes, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr,
                  int from, int to) {
  for (int x = from; x < to; ++x) {
    const std::uint8_t* p = s + x * pixelBytes;
    y[x] = LumaOf(p[0], p[1], p[2]);
    if (cb != nullptr) {
      cb[x] = CbOf(p[0], p[1], p[2]);
      cr[x] = CrOf(p[0], p[1], p[2]);
    }
  }
}

#if defined(TAMREL_JPEG_X86)

// Two 16-bit weights as the lane pair of _mm_madd_epi16.
inline __m128i Pair(int lo, int hi) {
  // The mask keeps the sign extension of a negative low weight from overwriting the high one, as
  // with kCbR and kCbG.
  return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(hi) << 16) | (lo & 0xFFFF)));
}

// One plane value for 8 pixels from the (R,G) and (B,K) lane pairs of 4 + 4 pixels.
__attribute__((target("ssse3"))) inline __m128i Weighted(__m128i rgLo, __m128i rgHi, __m128i bkLo, __m128i bkHi,
                                                         __m128i wRG, __m128i wBK) {
  // Each madd yields two products summed in 32 bits, R and G in one and B and the rounding
  // constant in the other. The arithmetic shift matches the scalar >>, and the results, at most
  // 256, pass the 16-bit pack unchanged.
  const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rgLo, wRG), _mm_madd_epi16(bkLo, wBK)), kShift);
  const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(rgHi, wRG), _mm_madd_epi16(bkHi, wBK)), kShift);
  return _mm_packs_epi32(lo, hi);
}

// 16 RGB pixels (48 bytes) at a time; the scalar tail uses the same arithmetic, so the results
// do not depend on the path.
__attribute__((target("ssse3"))) void RgbRowSsse3(const std::uint8_t* s, std::uint8_t* y, std::uint8_t* cb,
                                                  std::uint8_t* cr, int width) {
  // Index -1 makes the shuffle write a zero byte, so the three partial results can be ORed
  // together. Red of pixel 6 is byte 18 of the 48, hence index 2 in the second register.
  const __m128i rFrom0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rFrom1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
  const __m128i rFrom2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
  const __m128i gFrom0 = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i gFrom1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
  const __m128i gFrom2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
  const __m128i bFrom0 = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i bFrom1 = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
  const __m128i bFrom2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  // Paired with the weight 16384 this lane contributes 257 * 16384, the chroma offset; luma pairs
  // the lane of ones with kYRound instead.
  const __m128i chromaK = _mm_set1_epi16(257);
  const __m128i wYrg = Pair(kYr, kYg), wYbk = Pair(kYb, kYRound);
  const __m128i wCbrg = Pair(kCbR, kCbG), wCbbk = Pair(kCbB, 1 << (kShift - 1));
  const __m128i wCrrg = Pair(kCrR, kCrG), wCrbk = Pair(kCrB, 1 << (kShift - 1));

  int x = 0;
  // Sixteen pixels fill exactly three registers, so no load reaches beyond the last whole group of
  // the row.
  for (; x + 16 <= width; x += 16) {
    const std::uint8_t* p = s + 3 * x;
    const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, rFrom0), _mm_shuffle_epi8(v1, rFrom1)),
                                   _mm_shuffle_epi8(v2, rFrom2));
    const __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, gFrom0), _mm_shuffle_epi8(v1, gFrom1)),
                                   _mm_shuffle_epi8(v2, gFrom2));
    const __m128i b = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, bFrom0), _mm_shuffle_epi8(v1, bFrom1)),
                                   _mm_shuffle_epi8(v2, bFrom2));
    __m128i outY[2] = {zero, zero}, outCb[2] = {zero, zero}, outCr[2] = {zero, zero};
    // Widening to 16 bits splits the pixels into 0..7 and 8..15; packing the halves in that order
    // below restores the pixel order.
    for (int half = 0; half < 2; ++half) {
      const __m128i r16 = half == 0 ? _mm_unpacklo_epi8(r, zero) : _mm_unpackhi_epi8(r, zero);
      const __m128i g16 = half == 0 ? _mm_unpacklo_epi8(g, zero) : _mm_unpackhi_epi8(g, zero);
      const __m128i b16 = half == 0 ? _mm_unpacklo_epi8(b, zero) : _mm_unpackhi_epi8(b, zero);
      const __m128i rgLo = _mm_unpacklo_epi16(r16, g16), rgHi = _mm_unpackhi_epi16(r16, g16);
      const __m128i b1Lo = _mm_unpacklo_epi16(b16, one), b1Hi = _mm_unpackhi_epi16(b16, one);
      outY[half] = Weighted(rgLo, rgHi, b1Lo, b1Hi, wYrg, wYbk);
      if (cb != nullptr) {
        const __m128i bkLo = _mm_unpacklo_epi16(b16, chromaK), bkHi = _mm_unpackhi_epi16(b16, chromaK);
        outCb[half] = Weighted(rgLo, rgHi, bkLo, bkHi, wCbrg, wCbbk);
        outCr[half] = Weighted(rgLo, rgHi, bkLo, bkHi, wCrrg, wCrbk);
      }
    }
    // The unsigned saturation does the work of Clamp8, turning a chroma value of 256 into 255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x), _mm_packus_epi16(outY[0], outY[1]));
    if (cb != nullptr) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x), _mm_packus_epi16(outCb[0], outCb[1]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x), _mm_packus_epi16(outCr[0], outCr[1]));
    }
  }
  // Finishes the last 0 to 15 pixels; a row narrower than 16 is converted entirely here.
  RgbRowScalar(s, 3, y, cb, cr, x, width);
}

// The processor is asked once and the answer kept. RgbRowSsse3 is compiled for SSSE3 whatever the
// build's baseline, so it may run only after this check.
bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

#endif

// The shuffle masks assume a 3-byte stride, so 4-byte pixels take the scalar path on every
// processor.
void RgbRow(const std::uint8_t* s, int pixelBytes, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, int width) {
#if defined(TAMREL_JPEG_X86)
  if (pixelBytes == 3 && HasSsse3()) {
    RgbRowSsse3(s, y, cb, cr, width);
    return;
  }
#endif
  RgbRowScalar(s, pixelBytes, y, cb, cr, 0, width);
}

}  // namespace

// The three planes share one step and keep full resolution; chroma is reduced separately. An empty
// size or another pixel width returns without writing.
void RgbToYCbCrJpeg(const std::uint8_t* src, int srcStep, int pixelBytes, std::uint8_t* const dst[3], int dstStep,
                    int width, int height) {
  if (width < 1 || height < 1 || (pixelBytes != 3 && pixelBytes != 4)) return;
  for (int row = 0; row < height; ++row) {
    // Widened before multiplying: 40000 rows of 60000 bytes already exceed a 32-bit int.
    const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(row) * dstStep;
    RgbRow(src + static_cast<std::ptrdiff_t>(row) * srcStep, pixelBytes, dst[0] + d, dst[1] + d, dst[2] + d, width);
  }
}

// Passes null chroma planes down, which makes the row converters skip the Cb and Cr work.
void RgbToYJpeg(const std::uint8_t* src, int srcStep, int pixelBytes, std::uint8_t* dst, int dstStep, int width,
                int height) {
  if (width < 1 || height < 1 || (pixelBytes != 3 && pixelBytes != 4)) return;
  for (int row = 0; row < height; ++row)
    RgbRow(src + static_cast<std::ptrdiff_t>(row) * srcStep, pixelBytes, dst + static_cast<std::ptrdiff_t>(row) * dstStep,
           nullptr, nullptr, width);
}

void CmykToYcckJpeg(const std::uint8_t* src, int srcStep, std::uint8_t* const dst[4], int dstStep, int width,
                    int height) {
  if (width < 1 || height < 1) return;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(row) * srcStep;
    const std::ptrdiff_t d = static_cast<std::ptrdiff_t>(row) * dstStep;
    for (int x = 0; x < width; ++x) {
      // Inverting C, M and Y gives the R, G and B that the shared formulas expect; K is copied as
      // it is.
      const int r = 255 - s[4 * x], g = 255 - s[4 * x + 1], b = 255 - s[4 * x + 2];
      dst[0][d + x] = LumaOf(r, g, b);
      dst[1][d + x] = CbOf(r, g, b);
      dst[2][d + x] = CrOf(r, g, b);
      dst[3][d + x] = s[4 * x + 3];
    }
  }
}

// Averages horizontal pairs, keeping the row count. An odd last column is dropped: width 5 gives 2
// outputs.
void SampleDownH2V1Jpeg(const std::uint8_t* src, int srcStep, int srcWidth, int srcHeight, std::uint8_t* dst,
                        int dstStep) {
  const int outWidth = srcWidth / 2;
  for (int row = 0; row < srcHeight; ++row) {
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(row) * srcStep;
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(row) * dstStep;
    int x = 0;
#if defined(__SSE2__)
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    // Adds 0 at even and 1 at odd outputs, the same as x & 1 in the tail since x advances by 16.
    // Halves thus round down and up in turn, avoiding a brightness drift: the pair 10, 11 gives 10
    // at even x and 11 at odd x.
    const __m128i bias = _mm_setr_epi16(0, 1, 0, 1, 0, 1, 0, 1);
    for (; x + 16 <= outWidth; x += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * x + 16));
      // Each 16-bit lane holds one pair, low byte and high byte; their sum plus bias is at most
      // 511, so nothing overflows.
      const __m128i sa = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8)), bias);
      const __m128i sb = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(b, lowBytes), _mm_srli_epi16(b, 8)), bias);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                       _mm_packus_epi16(_mm_srli_epi16(sa, 1), _mm_srli_epi16(sb, 1)));
    }
#endif
    for (; x < outWidth; ++x) d[x] = static_cast<std::uint8_t>((s[2 * x] + s[2 * x + 1] + (x & 1)) >> 1);
  }
}

// Averages 2 x 2 squares, so two source rows make one output row; an odd last row or column is
// dropped.
void SampleDownH2V2Jpeg(const std::uint8_t* src, int srcStep, int srcWidth, int srcHeight, std::uint8_t* dst,
                        int dstStep) {
  const int outWidth = srcWidth / 2;
  for (int row = 0; row + 1 < srcHeight; row += 2) {
    const std::uint8_t* s0 = src + static_cast<std::ptrdiff_t>(row) * srcStep;
    const std::uint8_t* s1 = s0 + srcStep;
    std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(row / 2) * dstStep;
    int x = 0;
#if defined(__SSE2__)
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    // Biases 1 and 2 alternate so that only exact halves differ: a sum of 42 (mean 10.5) gives 43
    // >> 2 = 10 at even x and 44 >> 2 = 11 at odd x.
    const __m128i bias = _mm_setr_epi16(1, 2, 1, 2, 1, 2, 1, 2);
    auto pairSums = [&](const std::uint8_t* p) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      return _mm_add_epi16(_mm_and_si128(a, lowBytes), _mm_srli_epi16(a, 8));
    };
    for (; x + 16 <= outWidth; x += 16) {
      const __m128i lo = _mm_add_epi16(_mm_add_epi16(pairSums(s0 + 2 * x), pairSums(s1 + 2 * x)), bias);
      const __m128i hi = _mm_add_epi16(_mm_add_epi16(pairSums(s0 + 2 * x + 16), pairSums(s1 + 2 * x + 16)), bias);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_packus_epi16(_mm_srli_epi16(lo, 2), _mm_srli_epi16(hi, 2)));
    }
#endif
    for (; x < outWidth; ++x)
      d[x] = static_cast<std::uint8_t>((s0[2 * x] + s0[2 * x + 1] + s1[2 * x] + s1[2 * x + 1] + 1 + (x & 1)) >> 2);
  }
}

// Scales the table in place, so a second call compounds the first; start from a fresh base table
// for each quality.
void QuantFwdRawTableInitJpeg(std::uint8_t table[64], int quality) {
  quality = std::clamp(quality, 1, 100);
  // Quality 50 gives 100 percent and leaves the table as it is. An entry of 16 becomes 80 at
  // quality 10 (scale 500) and 8 at quality 75 (scale 50).
  const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  // At quality 100 the scale is 0 and every entry would become 0; the lower bound of 1 keeps the
  // table acceptable to QuantFwdTableInitJpeg.
  for (int i = 0; i < 64; ++i) table[i] = static_cast<std::uint8_t>(std::clamp((table[i] * scale + 50) / 100, 1, 255));
}

namespace {

// The scaling the AAN factorisation leaves in output k: cos(k * pi / 16) * sqrt(2), 1 for k = 0.
double AanScale(int k) { return k == 0 ? 1.0 : std::cos(k * std::numbers::pi / 16.0) * std::sqrt(2.0); }

}  // namespace

// Zeros are looked for before anything is written, so on false the caller's table is unchanged.
bool QuantFwdTableInitJpeg(const std::uint8_t zigzag[64], JpegForwardQuantTable& table) {
  for (int k = 0; k < 64; ++k)
    if (zigzag[k] == 0) return false;
  for (int k = 0; k < 64; ++k) {
    // The input is in zig-zag order and the output in natural order, row n / 8 and column n % 8,
    // matching the transform's layout.
    const int n = kJpegNaturalOrder[k];
    // Stores reciprocals so that one multiplication both quantises and removes the transform's
    // scaling. For a DC quantiser of 16 this is 1 / 128: a block of samples all 144 sums to 64 *
    // 16 = 1024 and gives 8, which is the true DC of 128 divided by 16.
    table.scale[n] = static_cast<float>(1.0 / (zigzag[k] * AanScale(n / 8) * AanScale(n % 8) * 8.0));
  }
  return true;
}

namespace {

constexpr float kC4 = 0.707106781f;  // cos(4 pi / 16)
constexpr float kC6m = 0.382683433f;  // cos(6 pi / 16)
// cos(2 pi / 16) - cos(6 pi / 16); the next constant is their sum.
constexpr float kC2mC6 = 0.541196100f;
constexpr float kC2pC6 = 1.306562965f;

// One AAN 8-point forward DCT on lanes: d[k] is the k-th input of every lane; results in place
// (output k scaled by AanScale(k) * 8 / 8 per pass, compensated in the quantisation table).
template <typename V>
inline void Dct8(V* d) {
  // All eight inputs are read into sums and differences before the first result is stored, which
  // is what allows working in place. The sums feed the even outputs, the differences the odd ones.
  const V t0 = d[0] + d[7], t7 = d[0] - d[7];
  const V t1 = d[1] + d[6], t6 = d[1] - d[6];
  const V t2 = d[2] + d[5], t5 = d[2] - d[5];
  const V t3 = d[3] + d[4], t4 = d[3] - d[4];

  const V e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;
  d[0] = e10 + e11;
  d[4] = e10 - e11;
  const V z1 = (e12 + e13) * kC4;
  d[2] = e13 + z1;
  d[6] = e13 - z1;

  const V o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  // The shared term z5 lets the rotation behind z2 and z4 use three multiplications instead of
  // four, five in the whole pass.
  const V z5 = (o10 - o12) * kC6m;
  const V z2 = o10 * kC2mC6 + z5;
  const V z4 = o12 * kC2pC6 + z5;
  const V z3 = o11 * kC4;
  const V z11 = t7 + z3, z13 = t7 - z3;
  d[5] = z13 + z2;
  d[3] = z13 - z2;
  d[1] = z11 + z4;
  d[7] = z11 - z4;
}

// Eight lanes in the compiler's vector types: one AVX register, or two SSE registers in the
// baseline build of the function.
typedef float Float8 __attribute__((vector_size(32)));
typedef std::int32_t Int8 __attribute__((vector_size(32)));
// One row of finished coefficients.
typedef std::int16_t Short8 __attribute__((vector_size(16)));

// Transposes in three stages: interleave single values of neighbouring rows, then pairs, then
// exchange 128-bit halves. In the shuffles, indices 0..7 pick from the first vector and 8..15 from
// the second. The first two stages stay within 128-bit halves.
inline void Transpose8(Float8* m) {
  Float8 t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = __builtin_shufflevector(m[i], m[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[i + 1] = __builtin_shufflevector(m[i], m[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int i = 0; i < 8; i += 4) {
    u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int i = 0; i < 4; ++i) {
    m[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    m[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

}  // namespace

#if defined(__x86_64__) && !defined(__clang__) && !defined(TAMREL_NO_CPU_CLONES)
// A second build of the function for AVX2 processors, chosen when the program loads.
#define TAMREL_DCT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TAMREL_DCT_CLONES
#endif

// Reads 8 rows of 8 samples and writes 64 quantised coefficients in natural order. The table must
// have been filled by QuantFwdTableInitJpeg, since the raw transform output still carries the AAN
// scaling.
TAMREL_DCT_CLONES void DctQuantFwd8x8LsJpeg(const std::uint8_t* src, int srcStep, std::int16_t dst[64],
                                            const JpegForwardQuantTable& table) {
  Float8 m[8];
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(r) * srcStep;
    const Int8 samples = {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
    // JPEG's level shift centres the samples on zero, -128..127; without it each DC would be too
    // large by 1024 before quantisation.
    m[r] = __builtin_convertvector(samples - 128, Float8);
  }
  // Each vector holds a picture row, so combining vectors transforms all eight columns at once;
  // the transpose then lets the same code do the rows.
  Dct8(m);  // columns
  Transpose8(m);
  Dct8(m);  // rows
  // Back to one vector per coefficient row, the layout of both table.scale and dst.
  Transpose8(m);
  for (int r = 0; r < 8; ++r) {
    Float8 scale;
    // Copying by memcpy asks no 32-byte alignment of the table; the store into dst does likewise.
    std::memcpy(&scale, table.scale + 8 * r, sizeof scale);
    // Round to nearest by truncating a value made positive: |coefficient| stays below 16384.
    const Int8 rounded = __builtin_convertvector(m[r] * scale + 16384.5f, Int8) - 16384;
    const Short8 out = __builtin_convertvector(rounded, Short8);
    std::memcpy(dst + 8 * r, &out, sizeof out);
  }
}

}  // namespace platform

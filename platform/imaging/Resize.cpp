/*
 * Scales images in one of two ways after Resize has checked the views. Linear and cubic precompute
 * source positions and weights per axis, then for each output row blend whole source rows into one
 * float row and blend that row's columns into bytes. Nearest precomputes column offsets and copies
 * pixels, repeating the previous output row when the source row is unchanged. Nothing is kept
 * between calls, so concurrent calls share no state.
 */
#include "platform/imaging/Resize.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/imaging/ImageCopy.h"
#include "platform/imaging/PrimitiveSupport.h"

namespace platform {
namespace {

using imaging_detail::kBlock;
using imaging_detail::Overlap;

// Source positions and weights of one axis: for output position d, taps source positions
// index[d * taps + k] (already clamped to the source) with weights weight[d * taps + k].
struct AxisTaps {
  int taps = 0;
  std::vector<int> index;
  std::vector<float> weight;
};

// Keys' cubic convolution kernel with a = -0.5.
double CubicWeight(double x) {
  // The pieces meet at 1 and 2 with value 0, and the weight at 0 is 1, so a position exactly on a
  // source pixel returns that pixel unchanged.
  constexpr double a = -0.5;
  x = std::fabs(x);
  if (x <= 1.0) return ((a + 2.0) * x - (a + 3.0)) * x * x + 1.0;
  if (x < 2.0) return ((a * x - 5.0 * a) * x + 8.0 * a) * x - 4.0 * a;
  return 0.0;
}

// The tap count stays 2 or 4 whatever the scale, so strong reductions skip pixels: 4:1 linear puts
// output 0 at centre 1.5 and reads only pixels 1 and 2. Both lengths must be positive.
AxisTaps MakeTaps(int srcLength, int dstLength, Interpolation interpolation) {
  AxisTaps axis;
  axis.taps = interpolation == Interpolation::Cubic ? 4 : 2;
  axis.index.resize(static_cast<std::size_t>(dstLength) * axis.taps);
  axis.weight.resize(axis.index.size());
  const double scale = static_cast<double>(srcLength) / dstLength;
  for (int d = 0; d < dstLength; ++d) {
    const double centre = (d + 0.5) * scale - 0.5;
    // Floor, not a cast, keeps t in 0..1 left of the first pixel: enlarging 2 to 4 gives centre
    // -0.25, base -1 and t 0.75, and both taps then clamp to pixel 0.
    const double base = std::floor(centre);
    const double t = centre - base;
    const int first = static_cast<int>(base) - (axis.taps == 4 ? 1 : 0);
    double w[4];
    if (axis.taps == 2) {
      w[0] = 1.0 - t;
      w[1] = t;
    } else {
      // The taps lie at base - 1 to base + 2, hence these distances; t = 0.5 gives -0.0625,
      // 0.5625, 0.5625, -0.0625, which add up to 1.
      w[0] = CubicWeight(t + 1.0);
      w[1] = CubicWeight(t);
      w[2] = CubicWeight(1.0 - t);
      w[3] = CubicWeight(2.0 - t);
    }
    for (int k = 0; k < axis.taps; ++k) {
      const std::size_t at = static_cast<std::size_t>(d) * axis.taps + k;
      axis.index[at] = std::clamp(first + k, 0, srcLength - 1);
      axis.weight[at] = static_cast<float>(w[k]);
    }
  }
  return axis;
}

// Cubic's negative weights can overshoot: samples 0, 255, 255, 0 at t = 0.5 sum to 286.875.
// Clamping before the conversion stops such values from wrapping in the byte.
inline std::uint8_t ToByte(float v) {
  v = std::min(std::max(v, 0.0f), 255.0f);
  return static_cast<std::uint8_t>(static_cast<int>(v + 0.5f));
}

// Vertical pass: one row of weighted sums of source rows, over row bytes.
TAMREL_VECTOR_CLONES
void Vertical2(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1, float w0, float w1,
               float* __restrict out, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = i; k < i + kBlock; ++k) out[k] = w0 * r0[k] + w1 * r1[k];
  }
  // Takes the n % kBlock values left over; for n = 100, three blocks cover 96 and this loop the
  // last 4.
  for (; i < n; ++i) out[i] = w0 * r0[i] + w1 * r1[i];
}

TAMREL_VECTOR_CLONES
void Vertical4(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1,
               const std::uint8_t* __restrict r2, const std::uint8_t* __restrict r3, const float* w,
               float* __restrict out, std::size_t n) {
  const float w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    // The bracketing matches the tail loop below, because float addition depends on order and a
    // value must not change with its place in the row.
    for (std::size_t k = i; k < i + kBlock; ++k) out[k] = (w0 * r0[k] + w1 * r1[k]) + (w2 * r2[k] + w3 * r3[k]);
  }
  for (; i < n; ++i) out[i] = (w0 * r0[i] + w1 * r1[i]) + (w2 * r2[i] + w3 * r3[i]);
}

// Horizontal pass over the vertical sums: C channels, T taps per output pixel.
template <int C, int T>
[[gnu::always_inline]] inline void HorizontalImpl(const float* __restrict row, const int* __restrict index,
                                                  const float* __restrict weight, std::uint8_t* __restrict out,
                                                  std::size_t width) {
  // The taps are written out and the channels unrolled: at -O2 a small loop over four
  // gathered taps would be "vectorised" into something slower than the scalar sums.
  for (std::size_t x = 0; x < width; ++x) {
    // The indices are already multiplied by the channel count, so at[k] + c is channel c of tap k.
    const int* at = index + x * T;
    const float* w = weight + x * T;
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
      float sum;
      if constexpr (T == 2) {
        sum = w[0] * row[at[0] + c] + w[1] * row[at[1] + c];
      } else {
        sum = (w[0] * row[at[0] + c] + w[1] * row[at[1] + c]) + (w[2] * row[at[2] + c] + w[3] * row[at[3] + c]);
      }
      out[x * C + c] = ToByte(sum);
    }
  }
}

using HorizontalFn = void (*)(const float*, const int*, const float*, std::uint8_t*, std::size_t);

// The clones attribute sits on these plain functions, and the always-inline template is compiled
// into each variant with that variant's instruction set.
#define TAMREL_HORIZONTAL(C, T)                                                                    \
  TAMREL_VECTOR_CLONES void Horizontal##C##x##T(const float* row, const int* index, const float* weight, \
                                                std::uint8_t* out, std::size_t width) {            \
    HorizontalImpl<C, T>(row, index, weight, out, width);                                          \
  }
TAMREL_HORIZONTAL(1, 2)
TAMREL_HORIZONTAL(3, 2)
TAMREL_HORIZONTAL(4, 2)
TAMREL_HORIZONTAL(1, 4)
TAMREL_HORIZONTAL(3, 4)
TAMREL_HORIZONTAL(4, 4)
#undef TAMREL_HORIZONTAL

HorizontalFn PickHorizontal(int channels, int taps) {
  // Channels must be 1, 3 or 4, since anything but 1 and 3 gets the four-channel kernel.
  if (taps == 2) return channels == 1 ? Horizontal1x2 : channels == 3 ? Horizontal3x2 : Horizontal4x2;
  return channels == 1 ? Horizontal1x4 : channels == 3 ? Horizontal3x4 : Horizontal4x4;
}

void ResizeSeparable(const ConstImageView& src, const ImageView& dst, Interpolation interpolation) {
  const int ch = src.channels;
  // Only xs is scaled by the channel count below; ys keeps plain row numbers for src.Row.
  AxisTaps xs = MakeTaps(src.width, dst.width, interpolation);
  const AxisTaps ys = MakeTaps(src.height, dst.height, interpolation);
  // Column indices become offsets into the row of sums.
  for (int& i : xs.index) i *= ch;
  // Holds one row at source width, as the vertical pass runs first; it is overwritten for every
  // output row and stays unrounded until ToByte.
  std::vector<float> row(static_cast<std::size_t>(src.RowBytes()));
  const HorizontalFn horizontal = PickHorizontal(ch, xs.taps);
  const auto rowBytes = static_cast<std::size_t>(src.RowBytes());
  for (int y = 0; y < dst.height; ++y) {
    const int* r = &ys.index[static_cast<std::size_t>(y) * ys.taps];
    const float* w = &ys.weight[static_cast<std::size_t>(y) * ys.taps];
    if (ys.taps == 2) {
      Vertical2(src.Row(r[0]), src.Row(r[1]), w[0], w[1], row.data(), rowBytes);
    } else {
      Vertical4(src.Row(r[0]), src.Row(r[1]), src.Row(r[2]), src.Row(r[3]), w, row.data(), rowBytes);
    }
    horizontal(row.data(), xs.index.data(), xs.weight.data(), dst.Row(y), static_cast<std::size_t>(dst.width));
  }
}

template <int C>
void NearestRow(const std::uint8_t* s, const int* offset, std::uint8_t* d, int width) {
  for (int x = 0; x < width; ++x) std::memcpy(d + x * C, s + offset[x], C);
}

void ResizeNearest(const ConstImageView& src, const ImageView& dst) {
  const int ch = src.channels;
  // Centre of output pixel d lies at source position (d + 0.5) * src / dst.
  const auto source = [](int d, int srcLength, int dstLength) {
    // Doubling both sides keeps the half-pixel centre in integers: 5 pixels to 2 gives 5 / 4 = 1
    // and 15 / 4 = 3. The result stays below srcLength, so no clamp is needed, and long long keeps
    // the products from overflowing int.
    return static_cast<int>((2 * static_cast<long long>(d) + 1) * srcLength / (2 * static_cast<long long>(dstLength)));
  };
  std::vector<int> offset(static_cast<std::size_t>(dst.width));
  for (int x = 0; x < dst.width; ++x) offset[x] = source(x, src.width, dst.width) * ch;
  const auto rowBytes = static_cast<std::size_t>(dst.RowBytes());
  // No source row is -1, so the first output row never copies from a row above it.
  int previous = -1;
  for (int y = 0; y < dst.height; ++y) {
    const int sy = source(y, src.height, dst.height);
    // Source rows never decrease, so repeats are adjacent: 2 rows to 4 gives 0, 0, 1, 1.
    if (sy == previous) {
      std::memcpy(dst.Row(y), dst.Row(y - 1), rowBytes);
      continue;
    }
    previous = sy;
    const std::uint8_t* s = src.Row(sy);
    if (ch == 1) {
      NearestRow<1>(s, offset.data(), dst.Row(y), dst.width);
    } else if (ch == 3) {
      NearestRow<3>(s, offset.data(), dst.Row(y), dst.width);
    } else {
      NearestRow<4>(s, offset.data(), dst.Row(y), dst.width);
    }
  }
}

}  // namespace

bool Resize(ConstImageView src, ImageView dst, Interpolation interpolation) {
  // Output rows are written while later ones still read the source, so overlap is refused. The
  // test compares whole spans, so side-by-side areas of one image can be refused too.
  if (!src.Valid() || !dst.Valid() || src.channels != dst.channels || Overlap(src, dst)) return false;
  // At equal sizes every weight falls on one pixel, so a copy gives the same result for less work.
  if (src.width == dst.width && src.height == dst.height) return CopyImage(src, dst);
  if (interpolation == Interpolation::Nearest) {
    ResizeNearest(src, dst);
  } else {
    ResizeSeparable(src, dst, interpolation);
  }
  return true;
}

}  // namespace platform

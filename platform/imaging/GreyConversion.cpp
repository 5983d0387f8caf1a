/*
 * Turns colour pixels into grey and back, and spreads the levels of grey images through a lookup
 * table. Each public function checks both views before its first write, then works row by row. The
 * two conversions pass each row to a function for 3 or 4 channels, and both variants share one
 * template body. Equalisation reads the whole image once to count levels and a second time to
 * write the result.
 */
#include "platform/imaging/GreyConversion.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/imaging/PrimitiveSupport.h"

namespace platform {
namespace {

using imaging_detail::kBlock;
using imaging_detail::Overlap;
using imaging_detail::SameArea;

// BT.601 luma weights in 14-bit fixed point; they add up to 1 << 14.
constexpr int kWeightRed = 4899;
constexpr int kWeightGreen = 9617;
constexpr int kWeightBlue = 1868;
// With this sum white stays white: (255 * 16384 + 8192) >> 14 is 255, so the result always fits a
// byte.
static_assert(kWeightRed + kWeightGreen + kWeightBlue == 1 << 14);

template <int C>
[[gnu::always_inline]] inline void GreyRowImpl(const std::uint8_t* __restrict s, std::uint8_t* __restrict d,
                                               std::size_t n, int w0, int w2) {
  const auto one = [&](std::size_t x) {
    // Adding 1 << 13, half a unit, makes the shift round to nearest. Pure red in RGB order gives
    // 4899 * 255 + 8192 = 1257437, and shifted by 14 that is 76.
    const int sum = w0 * s[C * x] + kWeightGreen * s[C * x + 1] + w2 * s[C * x + 2] + (1 << 13);
    d[x] = static_cast<std::uint8_t>(sum >> 14);
  };
  std::size_t i = 0;
  // Whole blocks give the inner loop a fixed length, which suits vectorisation; the loop after it
  // handles the remaining pixels with the same formula.
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t x = i; x < i + kBlock; ++x) one(x);
  }
  for (; i < n; ++i) one(i);
}

TAMREL_VECTOR_CLONES
void GreyRow3(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n, int w0, int w2) {
  GreyRowImpl<3>(s, d, n, w0, w2);
}

TAMREL_VECTOR_CLONES
void GreyRow4(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n, int w0, int w2) {
  GreyRowImpl<4>(s, d, n, w0, w2);
}

template <int C>
[[gnu::always_inline]] inline void ExpandRowImpl(const std::uint8_t* __restrict s, std::uint8_t* __restrict d,
                                                 std::size_t n) {
  const auto one = [&](std::size_t x) {
    d[C * x] = d[C * x + 1] = d[C * x + 2] = s[x];
    if constexpr (C == 4) d[C * x + 3] = 255;
  };
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t x = i; x < i + kBlock; ++x) one(x);
  }
  for (; i < n; ++i) one(i);
}

TAMREL_VECTOR_CLONES
void ExpandRow3(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n) { ExpandRowImpl<3>(s, d, n); }

TAMREL_VECTOR_CLONES
void ExpandRow4(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n) { ExpandRowImpl<4>(s, d, n); }

}  // namespace

bool ConvertToGrey(ConstImageView src, ImageView dst, ChannelOrder order) {
  // Refusing overlap also keeps the __restrict promise of the row functions, which may assume that
  // writes to d never change s.
  if (!src.Valid() || !dst.Valid() || src.channels == 1 || dst.channels != 1 ||
      !dst.SameSize(src.width, src.height) || Overlap(src, dst)) {
    return false;
  }
  // Green is the middle byte in either order, so only the outer two weights trade places.
  const int w0 = order == ChannelOrder::RGB ? kWeightRed : kWeightBlue;
  const int w2 = order == ChannelOrder::RGB ? kWeightBlue : kWeightRed;
  const auto width = static_cast<std::size_t>(src.width);
  for (int y = 0; y < src.height; ++y) {
    if (src.channels == 3) {
      GreyRow3(src.Row(y), dst.Row(y), width, w0, w2);
    } else {
      GreyRow4(src.Row(y), dst.Row(y), width, w0, w2);
    }
  }
  return true;
}

bool ExpandGreyToColor(ConstImageView src, ImageView dst) {
  if (!src.Valid() || !dst.Valid() || src.channels != 1 || dst.channels == 1 ||
      !dst.SameSize(src.width, src.height) || Overlap(src, dst)) {
    return false;
  }
  const auto width = static_cast<std::size_t>(src.width);
  for (int y = 0; y < src.height; ++y) {
    if (dst.channels == 3) {
      ExpandRow3(src.Row(y), dst.Row(y), width);
    } else {
      ExpandRow4(src.Row(y), dst.Row(y), width);
    }
  }
  return true;
}

bool EqualizeHistogram(ConstImageView src, ImageView dst) {
  // The same area is allowed because counting ends before the first write, and each pixel is read
  // before it is replaced.
  if (!src.Valid() || !dst.Valid() || src.channels != 1 || dst.channels != 1 ||
      !dst.SameSize(src.width, src.height) || (!SameArea(src, dst) && Overlap(src, dst))) {
    return false;
  }
  std::array<std::uint32_t, 256> histogram{};
  for (int y = 0; y < src.height; ++y) {
    const std::uint8_t* s = src.Row(y);
    for (int x = 0; x < src.width; ++x) ++histogram[s[x]];
  }
  // Widened before multiplying, so the pixel count cannot overflow int.
  const auto total = static_cast<std::uint64_t>(src.width) * static_cast<std::uint64_t>(src.height);
  int darkest = 0;
  while (histogram[darkest] == 0) ++darkest;
  std::array<std::uint8_t, 256> lut{};
  const std::uint64_t floor = histogram[darkest];
  // One level fills the image: the range would be 0 and the division below impossible, so the
  // table maps every level to itself.
  if (floor == total) {
    for (int v = 0; v < 256; ++v) lut[v] = static_cast<std::uint8_t>(v);
  } else {
    // Integer rounding of 255 * (cdf - floor) / (total - floor).
    const std::uint64_t range = total - floor;
    std::uint64_t cdf = 0;
    for (int v = 0; v < 256; ++v) {
      cdf += histogram[v];
      // Levels below the darkest have a cdf of 0, and subtracting floor would wrap around in
      // unsigned arithmetic.
      const std::uint64_t above = cdf > floor ? cdf - floor : 0;
      // Doubling both sides and adding range rounds halves up. For pixels 10, 10, 20, 30, floor
      // and range are 2; level 20 gives (1 * 510 + 2) / 4 = 128 and level 30 gives 255.
      lut[v] = static_cast<std::uint8_t>((above * 255 * 2 + range) / (2 * range));
    }
  }
  for (int y = 0; y < src.height; ++y) {
    const std::uint8_t* s = src.Row(y);
    std::uint8_t* d = dst.Row(y);
    for (int x = 0; x < src.width; ++x) d[x] = lut[s[x]];
  }
  return true;
}

}  // namespace platform

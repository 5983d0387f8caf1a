/*
 * Validates image views, then hands whole rows to small kernels that copy, reverse, exchange or
 * re-interleave 8-bit pixels. The public functions run their checks before the first write, so a
 * false return leaves the destination as it was. Row kernels process fixed-size blocks and finish
 * with a per-pixel tail, and those marked __restrict may only get memory that does not overlap.
 * That is why in-place exchanges go through kernels of their own.
 */
#include "platform/imaging/ImageCopy.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/imaging/PrimitiveSupport.h"

namespace platform {
namespace {

using imaging_detail::kBlock;
using imaging_detail::Overlap;
using imaging_detail::SameArea;
using imaging_detail::SameGeometry;

inline void SwapPixel3(const std::uint8_t* s, std::uint8_t* d) {
  const std::uint8_t r = s[0];
  d[0] = s[2];
  d[1] = s[1];
  d[2] = r;
}

// On a little-endian machine this exchanges bytes 0 and 2 in memory and keeps bytes 1 and 3:
// 0xAABBCCDD becomes 0xAADDCCBB.
inline std::uint32_t SwapWord(std::uint32_t v) {
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

// The R/B exchange of packed 3-byte pixels as a fixed byte pattern: in a span of 32 pixels
// (96 bytes) every byte takes the byte 2 ahead (a red place), itself (green) or the byte 2
// behind (a blue place). Three shifted loads and masks vectorise with plain SSE2 and run near
// memory speed, where a per-pixel loop needs byte shuffles the baseline lacks.
constexpr std::size_t kSpan = 96;
// For each k exactly one of the three masks is 0xFF, so OR-ing the three masked loads yields one
// source byte and never a mix.
struct SwapMasks {
  std::uint8_t ahead[kSpan];
  std::uint8_t same[kSpan];
  std::uint8_t behind[kSpan];
};
constexpr SwapMasks MakeSwapMasks() {
  SwapMasks m{};
  // Place 3 takes byte 5, place 4 itself and place 5 byte 3. As 96 is a multiple of 3, the pattern
  // fits again at the start of the next span.
  for (std::size_t k = 0; k < kSpan; ++k) {
    m.ahead[k] = k % 3 == 0 ? 0xFF : 0;
    m.same[k] = k % 3 == 1 ? 0xFF : 0;
    m.behind[k] = k % 3 == 2 ? 0xFF : 0;
  }
  return m;
}
alignas(64) constexpr SwapMasks kSwapMasks = MakeSwapMasks();

// One vector's worth (32 bytes) of a span; s and d point at the span's first byte.
template <std::size_t From>
[[gnu::always_inline]] inline void SwapSpanPart(const std::uint8_t* __restrict s, std::uint8_t* __restrict d) {
  // At k = 0 this loads s[-2] and at k = 95 s[97], although the masks discard both values. The
  // caller must therefore have 2 readable bytes on either side of the span.
  for (std::size_t k = From; k < From + 32; ++k) {
    d[k] = static_cast<std::uint8_t>((s[k + 2] & kSwapMasks.ahead[k]) | (s[k] & kSwapMasks.same[k]) |
                                     (s[k - 2] & kSwapMasks.behind[k]));
  }
}

// Reads only the n pixels at s (the spans start at pixel 1 and end 2 bytes before the last
// byte, so the shifted loads stay inside).
TAMREL_VECTOR_CLONES
void SwapRow3(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n) {
  const std::size_t bytes = 3 * n;
  std::size_t b = 0;
  // Pixel 0 is done alone so that the first span has bytes in front of it for the load 2 behind. A
  // single pixel skips this and goes to the tail loop.
  if (n >= 2) {
    SwapPixel3(s, d);
    // The + 2 covers the load 2 ahead. With n = 34 (102 bytes) one span runs from byte 3 to 98 and
    // the tail does the last pixel; with n = 33 (99 bytes) no span fits and the tail does the
    // rest.
    for (b = 3; b + kSpan + 2 <= bytes; b += kSpan) {
      SwapSpanPart<0>(s + b, d + b);
      SwapSpanPart<32>(s + b, d + b);
      SwapSpanPart<64>(s + b, d + b);
    }
  }
  for (; b < bytes; b += 3) SwapPixel3(s + b, d + b);
}

// In place through a small copy: the shifted loads would otherwise read bytes already written.
void SwapRow3InPlace(std::uint8_t* p, std::size_t n) {
  // The stack copy holds 3072 bytes and never overlaps the row, as the __restrict parameters of
  // SwapRow3 require. A row of 2500 pixels goes in chunks of 1024, 1024 and 452.
  constexpr std::size_t kChunk = 1024;
  std::uint8_t copy[3 * kChunk];
  for (std::size_t i = 0; i < n; i += kChunk) {
    const std::size_t count = std::min(kChunk, n - i);
    std::memcpy(copy, p + 3 * i, 3 * count);
    SwapRow3(copy, p + 3 * i, count);
  }
}

inline void SwapPixel4(const std::uint8_t* s, std::uint8_t* d) {
  std::uint32_t v;
  // memcpy allows pixels at any alignment. The whole pixel is read before the write, so s and d
  // may be the same address, which SwapRow4InPlace relies on.
  std::memcpy(&v, s, 4);
  v = SwapWord(v);
  std::memcpy(d, &v, 4);
}

TAMREL_VECTOR_CLONES
void SwapRow4(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n) {
  std::size_t i = 0;
  // The inner loop has a constant length, which suits vectorising; the loop after it takes the
  // fewer than kBlock pixels left over.
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = i; k < i + kBlock; ++k) SwapPixel4(s + 4 * k, d + 4 * k);
  }
  for (; i < n; ++i) SwapPixel4(s + 4 * i, d + 4 * i);
}

TAMREL_VECTOR_CLONES
void SwapRow4InPlace(std::uint8_t* p, std::size_t n) {
  // Needs no side copy, unlike the 3-byte form: each output pixel depends only on the input pixel
  // at the same address. The single pointer also avoids breaking a __restrict promise.
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = i; k < i + kBlock; ++k) SwapPixel4(p + 4 * k, p + 4 * k);
  }
  for (; i < n; ++i) SwapPixel4(p + 4 * i, p + 4 * i);
}

TAMREL_VECTOR_CLONES
void SplitRow3(const std::uint8_t* __restrict s, std::uint8_t* __restrict p0, std::uint8_t* __restrict p1,
               std::uint8_t* __restrict p2, std::size_t n) {
  // Shared by the block loop and the tail, so both place the bytes identically.
  const auto one = [&](std::size_t x) {
    p0[x] = s[3 * x];
    p1[x] = s[3 * x + 1];
    p2[x] = s[3 * x + 2];
  };
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t x = i; x < i + kBlock; ++x) one(x);
  }
  for (; i < n; ++i) one(i);
}

TAMREL_VECTOR_CLONES
void JoinRow3(const std::uint8_t* __restrict p0, const std::uint8_t* __restrict p1,
              const std::uint8_t* __restrict p2, std::uint8_t* __restrict d, std::size_t n) {
  // The inverse of SplitRow3: pixel x = 5 is put together at bytes 15, 16 and 17.
  const auto one = [&](std::size_t x) {
    d[3 * x] = p0[x];
    d[3 * x + 1] = p1[x];
    d[3 * x + 2] = p2[x];
  };
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t x = i; x < i + kBlock; ++x) one(x);
  }
  for (; i < n; ++i) one(i);
}

bool PlanesUsable(const Planes& planes, int width, int channels) {
  if (planes.stride < width) return false;
  bool any = false;
  // Only the first `channels` planes count: a 3-channel image with nothing but plane[3] set is
  // refused.
  for (int c = 0; c < channels; ++c) any = any || planes.plane[c] != nullptr;
  return any;
}

}  // namespace

bool CopyImage(ConstImageView src, ImageView dst) {
  if (!src.Valid() || !dst.Valid() || !SameGeometry(src, dst)) return false;
  // Identical views must be settled before the overlap test, which turns down the remaining shared
  // layouts.
  if (SameArea(src, dst)) return true;
  if (Overlap(src, dst)) return false;
  const std::size_t bytes = static_cast<std::size_t>(src.RowBytes());
  // Only when neither image has gaps between rows may one memcpy span them all; otherwise it would
  // overwrite the bytes between the rows of dst, which may belong to a larger picture.
  if (src.stride == dst.stride && src.stride == src.RowBytes()) {
    std::memcpy(dst.data, src.data, bytes * static_cast<std::size_t>(src.height));
    return true;
  }
  for (int y = 0; y < src.height; ++y) std::memcpy(dst.Row(y), src.Row(y), bytes);
  return true;
}

bool FlipVertical(ConstImageView src, ImageView dst) {
  if (!src.Valid() || !dst.Valid() || !SameGeometry(src, dst)) return false;
  const std::size_t bytes = static_cast<std::size_t>(src.RowBytes());
  if (SameArea(src, dst)) {
    std::vector<std::uint8_t> line(bytes);
    // Exchanges row pairs from the outside in, using one spare row. With 5 rows it swaps 0 with 4
    // and 1 with 3, and the middle row stays put.
    for (int top = 0, bottom = dst.height - 1; top < bottom; ++top, --bottom) {
      std::memcpy(line.data(), dst.Row(top), bytes);
      std::memcpy(dst.Row(top), dst.Row(bottom), bytes);
      std::memcpy(dst.Row(bottom), line.data(), bytes);
    }
    return true;
  }
  if (Overlap(src, dst)) return false;
  for (int y = 0; y < src.height; ++y) std::memcpy(dst.Row(y), src.Row(src.height - 1 - y), bytes);
  return true;
}

bool SwapRedBlue(ConstImageView src, ImageView dst) {
  // One-channel images are refused because they have no first and third byte to exchange.
  if (!src.Valid() || !dst.Valid() || !SameGeometry(src, dst) || src.channels == 1) return false;
  const bool inPlace = SameArea(src, dst);
  if (!inPlace && Overlap(src, dst)) return false;
  const auto width = static_cast<std::size_t>(src.width);
  // Rows packed end to end are one long row.
  const bool packed = src.stride == src.RowBytes() && dst.stride == dst.RowBytes();
  // A packed 640 x 480 image becomes one run of 307200 pixels, so the kernel's start and tail work
  // happens once instead of 480 times.
  const int rows = packed ? 1 : src.height;
  const std::size_t pixels = packed ? width * static_cast<std::size_t>(src.height) : width;
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* s = src.Row(y);
    std::uint8_t* d = dst.Row(y);
    if (src.channels == 4) {
      // In place, s and d are the same memory, so the __restrict kernels must not be used here.
      inPlace ? SwapRow4InPlace(d, pixels) : SwapRow4(s, d, pixels);
    } else {
      inPlace ? SwapRow3InPlace(d, pixels) : SwapRow3(s, d, pixels);
    }
  }
  return true;
}

bool CopyPackedToPlanar(ConstImageView src, const Planes& planes) {
  if (!src.Valid() || !PlanesUsable(planes, src.width, src.channels)) return false;
  const auto width = static_cast<std::size_t>(src.width);
  const int ch = src.channels;
  for (int y = 0; y < src.height; ++y) {
    const std::uint8_t* s = src.Row(y);
    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(planes.stride);
    // The fast kernel writes all three planes unconditionally, so a single null plane sends the
    // row to the loop below.
    if (ch == 3 && planes.plane[0] && planes.plane[1] && planes.plane[2]) {
      SplitRow3(s, planes.plane[0] + offset, planes.plane[1] + offset, planes.plane[2] + offset, width);
      continue;
    }
    for (int c = 0; c < ch; ++c) {
      std::uint8_t* p = planes.plane[c];
      // Tested before the offset is added, since a null plane plus an offset would no longer
      // compare as null.
      if (!p) continue;
      p += offset;
      // With 4 channels, sample x = 5 of plane 2 comes from byte 22 of the row.
      for (std::size_t x = 0; x < width; ++x) p[x] = s[x * ch + c];
    }
  }
  return true;
}

bool CopyPlanarToPacked(const Planes& planes, ImageView dst) {
  if (!dst.Valid() || !PlanesUsable(planes, dst.width, dst.channels)) return false;
  const auto width = static_cast<std::size_t>(dst.width);
  const int ch = dst.channels;
  for (int y = 0; y < dst.height; ++y) {
    std::uint8_t* d = dst.Row(y);
    const std::size_t offset = static_cast<std::size_t>(y) * static_cast<std::size_t>(planes.stride);
    if (ch == 3 && planes.plane[0] && planes.plane[1] && planes.plane[2]) {
      JoinRow3(planes.plane[0] + offset, planes.plane[1] + offset, planes.plane[2] + offset, d, width);
      continue;
    }
    // Goes channel by channel so that a null plane leaves its byte in every pixel alone; one plane
    // can thus be replaced inside an existing packed image.
    for (int c = 0; c < ch; ++c) {
      const std::uint8_t* p = planes.plane[c];
      if (!p) continue;
      p += offset;
      for (std::size_t x = 0; x < width; ++x) d[x * ch + c] = p[x];
    }
  }
  return true;
}

}  // namespace platform

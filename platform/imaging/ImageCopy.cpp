#include "platform/imaging/ImageCopy.h"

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

inline std::uint32_t SwapWord(std::uint32_t v) {
  return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
}

TAMREL_VECTOR_CLONES
void SwapRow3(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = i; k < i + kBlock; ++k) {
      d[3 * k] = s[3 * k + 2];
      d[3 * k + 1] = s[3 * k + 1];
      d[3 * k + 2] = s[3 * k];
    }
  }
  for (; i < n; ++i) SwapPixel3(s + 3 * i, d + 3 * i);
}

TAMREL_VECTOR_CLONES
void SwapRow3InPlace(std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = i; k < i + kBlock; ++k) {
      const std::uint8_t r = p[3 * k];
      p[3 * k] = p[3 * k + 2];
      p[3 * k + 2] = r;
    }
  }
  for (; i < n; ++i) SwapPixel3(p + 3 * i, p + 3 * i);
}

inline void SwapPixel4(const std::uint8_t* s, std::uint8_t* d) {
  std::uint32_t v;
  std::memcpy(&v, s, 4);
  v = SwapWord(v);
  std::memcpy(d, &v, 4);
}

TAMREL_VECTOR_CLONES
void SwapRow4(const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = i; k < i + kBlock; ++k) SwapPixel4(s + 4 * k, d + 4 * k);
  }
  for (; i < n; ++i) SwapPixel4(s + 4 * i, d + 4 * i);
}

TAMREL_VECTOR_CLONES
void SwapRow4InPlace(std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = i; k < i + kBlock; ++k) SwapPixel4(p + 4 * k, p + 4 * k);
  }
  for (; i < n; ++i) SwapPixel4(p + 4 * i, p + 4 * i);
}

TAMREL_VECTOR_CLONES
void SplitRow3(const std::uint8_t* __restrict s, std::uint8_t* __restrict p0, std::uint8_t* __restrict p1,
               std::uint8_t* __restrict p2, std::size_t n) {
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
  for (int c = 0; c < channels; ++c) any = any || planes.plane[c] != nullptr;
  return any;
}

}  // namespace

bool CopyImage(ConstImageView src, ImageView dst) {
  if (!src.Valid() || !dst.Valid() || !SameGeometry(src, dst)) return false;
  if (SameArea(src, dst)) return true;
  if (Overlap(src, dst)) return false;
  const std::size_t bytes = static_cast<std::size_t>(src.RowBytes());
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
  if (!src.Valid() || !dst.Valid() || !SameGeometry(src, dst) || src.channels == 1) return false;
  const bool inPlace = SameArea(src, dst);
  if (!inPlace && Overlap(src, dst)) return false;
  const auto width = static_cast<std::size_t>(src.width);
  // Rows packed end to end are one long row.
  const bool packed = src.stride == src.RowBytes() && dst.stride == dst.RowBytes();
  const int rows = packed ? 1 : src.height;
  const std::size_t pixels = packed ? width * static_cast<std::size_t>(src.height) : width;
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* s = src.Row(y);
    std::uint8_t* d = dst.Row(y);
    if (src.channels == 4) {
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
    if (ch == 3 && planes.plane[0] && planes.plane[1] && planes.plane[2]) {
      SplitRow3(s, planes.plane[0] + offset, planes.plane[1] + offset, planes.plane[2] + offset, width);
      continue;
    }
    for (int c = 0; c < ch; ++c) {
      std::uint8_t* p = planes.plane[c];
      if (!p) continue;
      p += offset;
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

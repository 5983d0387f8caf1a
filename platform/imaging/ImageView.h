#pragma once
// Non-owning views of 8-bit interleaved pixels: what every imaging primitive reads and writes.
// A view names a rectangle of someone's buffer (an Image's region of interest, a frame-channel
// block, a capture buffer): the first pixel, the size, the channel count and the row step.

#include <cstddef>
#include <cstdint>

namespace platform {

// Byte order of the colour channels of a 3- or 4-channel pixel (the fourth byte is padding or
// alpha and never a colour).
enum class ChannelOrder { RGB, BGR };

// Largest width or height any primitive accepts; larger sizes come only from corrupt input.
inline constexpr int kMaxImageDimension = 16384;

template <typename Byte>
struct BasicImageView {
  Byte* data = nullptr;    // first byte of the first pixel of row 0
  int width = 0;           // pixels per row
  int height = 0;          // rows
  int channels = 0;        // 1, 3 or 4 bytes per pixel
  int stride = 0;          // bytes from one row to the next, at least width * channels

  // True when the view describes pixels at all: a data pointer, width and height in
  // 1..kMaxImageDimension, 1, 3 or 4 channels and rows that do not overlap one another.
  bool Valid() const {
    return data != nullptr && width >= 1 && height >= 1 && width <= kMaxImageDimension &&
           height <= kMaxImageDimension && (channels == 1 || channels == 3 || channels == 4) &&
           stride >= width * channels;
  }
  Byte* Row(int y) const { return data + static_cast<std::ptrdiff_t>(y) * stride; }
  int RowBytes() const { return width * channels; }
  // Bytes from the first to one past the last byte the view covers.
  std::size_t SpanBytes() const {
    return static_cast<std::size_t>(height - 1) * static_cast<std::size_t>(stride) +
           static_cast<std::size_t>(RowBytes());
  }
  bool SameSize(int w, int h) const { return width == w && height == h; }
};

using ImageView = BasicImageView<std::uint8_t>;

struct ConstImageView : BasicImageView<const std::uint8_t> {
  ConstImageView() = default;
  ConstImageView(const std::uint8_t* d, int w, int h, int ch, int s)
      : BasicImageView<const std::uint8_t>{d, w, h, ch, s} {}
  // Any writable view can be read.
  ConstImageView(const ImageView& v)  // NOLINT(google-explicit-constructor)
      : BasicImageView<const std::uint8_t>{v.data, v.width, v.height, v.channels, v.stride} {}
};

// A view of a caller's buffer of the given size in bytes: invalid (width 0) when the geometry
// is invalid or does not fit into the buffer.
inline ImageView WrapBuffer(std::uint8_t* buffer, std::size_t capacity, int width, int height,
                            int channels, int stride) {
  ImageView view{buffer, width, height, channels, stride};
  if (!view.Valid() || view.SpanBytes() > capacity) return {};
  return view;
}

// Planes of one image, one byte per pixel each, sharing a row step. A null plane is skipped by
// the planar copies (its channel is neither read nor written).
struct Planes {
  std::uint8_t* plane[4] = {nullptr, nullptr, nullptr, nullptr};
  int stride = 0;
};

}  // namespace platform

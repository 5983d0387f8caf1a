#pragma once
// The image type of the suite: 8 bits per sample, 1, 3 or 4 interleaved channels, rows padded
// to a 4- or 8-byte stride, an optional region of interest, and a buffer the image owns.
// The channel order is the producer's; every function that cares says which order it takes.

#include <cstddef>
#include <cstdint>

#include "platform/imaging/ImageView.h"
#include "platform/imaging/PixelBuffer.h"

namespace platform {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

class Image {
 public:
  // Largest width or height accepted; larger sizes come only from corrupt input.
  static constexpr int kMaxDimension = kMaxImageDimension;

  Image() = default;
  // A zero-filled image; empty when the arguments are invalid.
  Image(int width, int height, int channels, int alignment = 4) { Create(width, height, channels, alignment); }

  // (Re)allocates a zero-filled image. False, leaving the image empty, when width or height is
  // not in 1..kMaxDimension, channels is not 1, 3 or 4, or alignment is not 4 or 8.
  bool Create(int width, int height, int channels, int alignment = 4);
  void Release();

  bool Empty() const { return m_width == 0; }
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int Channels() const { return m_channels; }
  int Alignment() const { return m_alignment; }
  // Bytes from one row to the next: width * channels rounded up to the alignment.
  int Stride() const { return m_stride; }
  std::size_t SizeBytes() const { return m_data.size(); }

  std::uint8_t* Data() { return m_data.data(); }
  const std::uint8_t* Data() const { return m_data.data(); }
  std::uint8_t* Row(int y) { return m_data.data() + static_cast<std::size_t>(y) * m_stride; }
  const std::uint8_t* Row(int y) const { return m_data.data() + static_cast<std::size_t>(y) * m_stride; }

  // The region of interest: the whole image unless one is set. SetRoi clips to the image.
  Rect Roi() const { return m_hasRoi ? m_roi : Rect{0, 0, m_width, m_height}; }
  bool HasRoi() const { return m_hasRoi; }
  void SetRoi(const Rect& roi);
  void ResetRoi() { m_hasRoi = false; }

  // The region of interest as a view for the primitives; an invalid view (width 0) when the
  // image is empty or the region is empty. The view stays valid until Create or Release.
  ImageView View() { return MakeView<ImageView>(Data()); }
  ConstImageView View() const { return MakeView<ConstImageView>(Data()); }

  // Same size, channels and stride.
  bool SameLayout(const Image& other) const {
    return m_width == other.m_width && m_height == other.m_height && m_channels == other.m_channels &&
           m_stride == other.m_stride;
  }

  static int StrideFor(int width, int channels, int alignment) {
    const int bytes = width * channels;
    return (bytes + alignment - 1) / alignment * alignment;
  }

 private:
  template <typename V, typename P>
  V MakeView(P data) const {
    const Rect r = Roi();
    if (Empty() || r.width <= 0 || r.height <= 0) return V{};
    V view;
    view.data = data + static_cast<std::size_t>(r.y) * m_stride + static_cast<std::size_t>(r.x) * m_channels;
    view.width = r.width;
    view.height = r.height;
    view.channels = m_channels;
    view.stride = m_stride;
    return view;
  }

  PixelBytes m_data;
  int m_width = 0;
  int m_height = 0;
  int m_channels = 0;
  int m_alignment = 4;
  int m_stride = 0;
  Rect m_roi;
  bool m_hasRoi = false;
};

}  // namespace platform

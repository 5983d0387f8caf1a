#pragma once
// Inside the screen grab (not for other libraries): conversion of the server's ZPixmap rows to
// packed R, G, B bytes.

#include <cstddef>
#include <cstdint>

namespace platform::screen_detail {

// How the server stores one pixel of the root window's visual.
struct PixelLayout {
  int bitsPerPixel = 32;  // 8, 16, 24 or 32
  std::uint32_t redMask = 0xFF0000;
  std::uint32_t greenMask = 0x00FF00;
  std::uint32_t blueMask = 0x0000FF;
  bool msbFirst = false;  // the server's image byte order
};

// Converts `pixels` pixels of one row; the layout is the one the converter was chosen for.
using RowConverter = void (*)(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels,
                              const PixelLayout& layout);

// True for a layout the converters take: 8, 16, 24 or 32 bits per pixel and three non-empty
// masks of contiguous bits inside the pixel.
bool IsSupportedLayout(const PixelLayout& layout);

// The fastest converter of a supported layout.
RowConverter SelectConverter(const PixelLayout& layout);

// Any supported layout, pixel by pixel.
void ConvertRowMasks(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels,
                     const PixelLayout& layout);
// 32 bits, least significant byte first, masks 0xFF0000, 0xFF00, 0xFF: bytes B, G, R, unused.
void ConvertRowBgrx(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels,
                    const PixelLayout& layout);
// 16 bits, least significant byte first, 5-6-5.
void ConvertRow565(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels,
                   const PixelLayout& layout);

}  // namespace platform::screen_detail

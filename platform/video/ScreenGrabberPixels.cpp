/*
 * Turns rows of screen pixels into packed R, G, B bytes. IsSupportedLayout is the gate: a layout
 * has to pass it before its rows are converted, because the mask arithmetic relies on non-empty,
 * unbroken masks. SelectConverter then picks a direct routine for two common little-endian
 * layouts, or ConvertRowMasks, which works from the masks pixel by pixel. The converters keep no
 * state between rows, so a caller may pass several unpadded rows as one long one.
 */
#include "platform/video/ScreenGrabberPixels.h"

#include <bit>
#include <initializer_list>

#include "platform/imaging/RowSwap.h"

namespace platform::screen_detail {
namespace {

struct ChannelBits {
  int shift = 0;
  int bits = 0;
};

ChannelBits BitsOf(std::uint32_t mask) {
  return {mask == 0 ? 0 : std::countr_zero(mask), std::popcount(mask)};
}

// Shifted down to bit 0, an unbroken run plus one shares no bit with itself: 0xF800 gives 0x1F &
// 0x20 = 0, while 0x500 gives 5 & 6 = 4 and is refused. A full 32-bit mask wraps to 0 and passes.
bool Contiguous(std::uint32_t mask) {
  if (mask == 0) return false;
  const std::uint32_t shifted = mask >> std::countr_zero(mask);
  return (shifted & (shifted + 1)) == 0;
}

// A channel value of `bits` bits widened to 8 by repeating its bits from the top, so that the
// largest value becomes 255 (a 5-bit 31 becomes 0xFF, 16 becomes 0x84).
std::uint8_t Widen(std::uint32_t value, int bits) {
  if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
  std::uint32_t result = 0;
  // Needs bits of at least 1, or position would never fall. For 16 in 5 bits: 16 << 3 is 0x80,
  // then 16 >> 2 adds 0x04, giving 0x84.
  for (int position = 8 - bits; position > -bits; position -= bits) {
    result |= position >= 0 ? value << position : value >> -position;
  }
  return static_cast<std::uint8_t>(result);
}

// Assembling byte by byte keeps the result independent of the host's byte order and of alignment:
// 00 F8 reads as 0xF800, or as 0x00F8 with msbFirst.
std::uint32_t LoadPixel(const std::uint8_t* p, int bytes, bool msbFirst) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const std::uint32_t byte = p[i];
    value |= msbFirst ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
  }
  return value;
}

}  // namespace

bool IsSupportedLayout(const PixelLayout& layout) {
  const int bpp = layout.bitsPerPixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  const std::uint64_t inside = bpp == 32 ? 0xFFFFFFFFull : (std::uint64_t{1} << bpp) - 1;
  for (std::uint32_t mask : {layout.redMask, layout.greenMask, layout.blueMask}) {
    if (!Contiguous(mask) || (mask & ~inside) != 0) return false;
  }
  return true;
}

void ConvertRowMasks(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels,
                     const PixelLayout& layout) {
  const ChannelBits red = BitsOf(layout.redMask);
  const ChannelBits green = BitsOf(layout.greenMask);
  const ChannelBits blue = BitsOf(layout.blueMask);
  const int bytes = layout.bitsPerPixel / 8;
  for (std::size_t i = 0; i < pixels; ++i, source += bytes, destination += 3) {
    const std::uint32_t pixel = LoadPixel(source, bytes, layout.msbFirst);
    destination[0] = Widen((pixel & layout.redMask) >> red.shift, red.bits);
    destination[1] = Widen((pixel & layout.greenMask) >> green.shift, green.bits);
    destination[2] = Widen((pixel & layout.blueMask) >> blue.shift, blue.bits);
  }
}

void ConvertRowBgrx(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels, const PixelLayout&) {
  // Looked up on the first call and kept for later rows.
  static const RowSwapFunction swap = SelectRowSwapKernels().swap4To3;
  swap(source, destination, pixels);
}

void ConvertRow565(const std::uint8_t* source, std::uint8_t* destination, std::size_t pixels, const PixelLayout&) {
  for (std::size_t i = 0; i < pixels; ++i, source += 2, destination += 3) {
    const unsigned pixel = source[0] | source[1] << 8;
    const unsigned r = pixel >> 11;
    const unsigned g = (pixel >> 5) & 0x3F;
    const unsigned b = pixel & 0x1F;
    // Same widening as Widen, written out: green 63 becomes 252 | 3 = 255.
    destination[0] = static_cast<std::uint8_t>(r << 3 | r >> 2);
    destination[1] = static_cast<std::uint8_t>(g << 2 | g >> 4);
    destination[2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
  }
}

RowConverter SelectConverter(const PixelLayout& layout) {
  if (!layout.msbFirst && layout.bitsPerPixel == 32 && layout.redMask == 0xFF0000 && layout.greenMask == 0xFF00 &&
      layout.blueMask == 0xFF) {
    return ConvertRowBgrx;
  }
  if (!layout.msbFirst && layout.bitsPerPixel == 16 && layout.redMask == 0xF800 && layout.greenMask == 0x07E0 &&
      layout.blueMask == 0x001F) {
    return ConvertRow565;
  }
  // Slower, but takes any layout that IsSupportedLayout accepts, including msbFirst ones.
  return ConvertRowMasks;
}

}  // namespace platform::screen_detail

/*
 * Takes one frame from the channel into a scratch buffer and rebuilds it as a DIB. The geometry is
 * asked for first because it sizes the buffer; after the read, the values that ReadRawFrame left
 * are the ones used.
 */
#include "motiondetect/FrameStill.h"

#include <cstdint>
#include <vector>

namespace {

void Store16(DibBlock& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<platform::BYTE>(v);
  out[at + 1] = static_cast<platform::BYTE>(v >> 8);
}

void Store32(DibBlock& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<platform::BYTE>(v >> (8 * i));
}

constexpr std::size_t kHeaderSize = 40;

}  // namespace

DibBlock ReadChannelStill(CFrameChannel& channel) {
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0, rowBytes = 0;
  if (!channel.GetInfo(width, height, rowBytes) || width <= 0 || height <= 0) return {};
  // A frame of another size than the geometry just read leaves the geometry it needs: once more.
  bool read = false;
  for (int attempt = 0; attempt < 2 && !read; ++attempt) {
    pixels.resize(static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(height));
    platform::DWORD stamp = 0;  // any frame
    read = channel.ReadRawFrame(pixels.data(), pixels.size(), stamp, width, height, rowBytes);
    if (!read && channel.Status() != CFrameChannel::kStatusBufferTooSmall) return {};
  }
  // Checked again because the read may have changed all three values; the copy below takes 3 *
  // width bytes from each source row.
  if (!read || width <= 0 || height <= 0 || rowBytes < 3 * width) return {};

  // The channel's rows have their own padding; a DIB's rows are padded to 4 bytes.
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  // A width of 5 gives 15 data bytes and a stride of 16; the zero fill covers the padding byte.
  const std::size_t imageBytes = stride * static_cast<std::size_t>(height);
  DibBlock dib(kHeaderSize + imageBytes, 0);
  Store32(dib, 0, kHeaderSize);
  Store32(dib, 4, static_cast<std::uint32_t>(width));
  Store32(dib, 8, static_cast<std::uint32_t>(-height));  // top-down
  Store16(dib, 12, 1);
  Store16(dib, 14, 24);
  // Header fields not stored here, the compression at offset 16 among them, keep the 0 of the
  // fill, which means uncompressed.
  Store32(dib, 20, static_cast<std::uint32_t>(imageBytes));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowBytes);
    platform::BYTE* dst = dib.data() + kHeaderSize + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      dst[3 * x] = src[3 * x + 2];
      dst[3 * x + 1] = src[3 * x + 1];
      dst[3 * x + 2] = src[3 * x];
    }
  }
  return dib;
}

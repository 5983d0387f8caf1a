/*
 * Turns one JPEG picture held in memory into padded 24-bit rows. A walk over the markers finds the
 * picture's size first, then the decoder reads the header itself, and both must agree before
 * memory is sized and the pixels are decoded. The pixel buffer and its decoder belong to the
 * caller and carry over from frame to frame, so a steady picture size needs no new pixel buffer.
 */
#include "capture/netcam/JpegFrame.h"

#include <new>

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kSof0 = 0xC0;

unsigned BigEndian16(const std::uint8_t* p) { return (static_cast<unsigned>(p[0]) << 8) | p[1]; }

}  // namespace

bool JpegImageSize(const std::uint8_t* data, std::size_t length, int* width, int* height, int* sampling) {
  if (!data || length == 0) return false;
  std::size_t pos = 0;
  for (;;) {
    // pos never passes length, because each advance is checked first, so the unsigned subtraction
    // cannot wrap.
    if (length - pos < 2 || data[pos] != kMarker) return false;
    const std::uint8_t code = data[pos + 1];
    pos += 2;
    if (code == kSoi) continue;
    if (length - pos < 2) return false;
    const std::size_t segment = BigEndian16(data + pos);
    // The segment length includes its own two bytes, so adding it to pos lands on the next marker.
    if (segment < 2 || segment > length - pos) return false;
    if (code == kSof0) {
      // length(2) precision(1) height(2) width(2) components(1), then 3 bytes per component.
      if (segment < 8) return false;
      const std::uint8_t* sof = data + pos;
      const int components = sof[7];
      int flag = 2;
      if (components >= 2) {
        // Index 12: eight fixed bytes, three for the first component, then the second one's
        // identifier.
        constexpr std::size_t kSecondSampling = 8 + 3 + 1;
        if (segment < kSecondSampling + 1) return false;
        flag = sof[kSecondSampling] == 0x11 ? 1 : 2;
      }
      *height = static_cast<int>(BigEndian16(sof + 3));
      *width = static_cast<int>(BigEndian16(sof + 5));
      if (sampling) *sampling = flag;
      return true;
    }
    pos += segment;
  }
}

std::size_t DecodeJpegFrame(const std::uint8_t* data, std::size_t length, JpegDecodeBuffer* buffer,
                            JpegFrameFormat* format) {
  if (!data || length == 0 || !buffer || !format) return 0;
  int width = 0;
  int height = 0;
  if (!JpegImageSize(data, length, &width, &height, nullptr)) return 0;
  const std::optional<platform::JpegHeader> header = buffer->decoder.ReadHeader(data, length);
  if (!header || header->width != width || header->height != height) return 0;
  // With both sides at 8192 the stride is 24576 and the size 201326592, so the products below and
  // the cast to int fit.
  if (width < 1 || height < 1 || width > kMaxJpegFrameDimension || height > kMaxJpegFrameDimension) return 0;
  if (header->components != 1 && header->components != 3) return 0;
  const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
  const std::size_t size = stride * static_cast<std::size_t>(height);
  if (buffer->width != width || buffer->height != height || buffer->bytes.size() != size) {
    try {
      // The old buffer goes before a new one of the exact size comes, so that a camera that
      // once sent an outsized picture (or a header that claims one) does not keep its memory.
      buffer->bytes = platform::PixelBytes();
      buffer->width = buffer->height = 0;
      buffer->bytes = platform::PixelBytes(size);
    } catch (const std::bad_alloc&) {
      // Zero sides match no accepted picture, so the next frame allocates again.
      buffer->width = buffer->height = 0;
      return 0;
    }
    buffer->width = width;
    buffer->height = height;
  }
  platform::ImageView target{buffer->bytes.data(), width, height, 3, static_cast<int>(stride)};
  // On failure format stays untouched, while the buffer may already have the new size.
  if (buffer->decoder.Decode(data, length, target, buffer->bytes.size(), 0, 0, platform::ChannelOrder::RGB) !=
      platform::JpegStatus::Ok) {
    return 0;
  }
  format->width = width;
  format->height = height;
  format->stride = static_cast<int>(stride);
  format->imageSize = size;
  return size;
}

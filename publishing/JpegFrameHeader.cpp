#include "publishing/JpegFrameHeader.h"

namespace {

bool IsFrameMarker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Markers that stand alone, without a length: TEM and RST0-7 (SOI is handled first).
bool IsStandalone(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

unsigned Be16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

}  // namespace

bool ReadJpegFrameHeader(const std::uint8_t* data, std::size_t size, JpegFrameHeader* header) {
  if (data == nullptr || header == nullptr || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  std::size_t pos = 2;
  while (pos < size) {
    if (data[pos] != 0xFF) return false;
    while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return false;
    const std::uint8_t marker = data[pos++];
    if (IsStandalone(marker)) continue;
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return false;  // no frame before scan
    if (size - pos < 2) return false;
    const std::size_t length = Be16(data + pos);
    if (length < 2 || length > size - pos) return false;
    if (IsFrameMarker(marker)) {
      if (length < 8) return false;
      const std::uint8_t* sof = data + pos + 2;
      JpegFrameHeader h;
      h.precision = sof[0];
      h.height = static_cast<int>(Be16(sof + 1));
      h.width = static_cast<int>(Be16(sof + 3));
      h.components = sof[5];
      // Height 0 defers the height to a DNL segment; nothing here can size a buffer from it.
      if (h.width == 0 || h.height == 0 || h.components == 0) return false;
      *header = h;
      return true;
    }
    pos += length;
  }
  return false;
}

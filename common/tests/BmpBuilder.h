#pragma once
// Bitmap files written byte by byte for the DIB tests: every header form, colour tables,
// masks, top-down rows and damaged fields.

#include <cstdint>
#include <string>
#include <vector>

namespace tamrel::testing {

struct Bmp {
  int headerSize = 40;        // 12, 40, 52, 56, 108 or 124 (any value for damaged headers)
  std::int32_t width = 2;
  std::int32_t height = 2;    // negative: top-down
  int bitCount = 24;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::uint32_t colorsUsed = 0;
  std::uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha (behind a 40-byte header for bitfields)
  std::vector<std::uint32_t> palette;     // 0x00RRGGBB entries, written B, G, R, 0 (B, G, R for core)
  std::vector<std::uint8_t> bits;         // the stored rows as they go into the file
  std::uint32_t gap = 0;                  // bytes between the colour table and the bits (bits offset set)
  bool zeroBitsOffset = false;            // bfOffBits 0
  std::int64_t bitsOffsetOverride = -1;

  std::string File() const {
    std::string out;
    const auto put8 = [&](std::uint32_t v) { out.push_back(static_cast<char>(v & 0xFF)); };
    const auto put16 = [&](std::uint32_t v) { put8(v); put8(v >> 8); };
    const auto put32 = [&](std::uint32_t v) { put16(v); put16(v >> 16); };
    const bool core = headerSize == 12;
    const bool trailingMasks = headerSize == 40 && (compression == 3 || compression == 6);
    const std::uint32_t maskBytes = trailingMasks ? (compression == 6 ? 16 : 12) : 0;
    const std::uint32_t paletteBytes = static_cast<std::uint32_t>(palette.size()) * (core ? 3 : 4);
    const std::uint32_t bitsAt = 14 + headerSize + maskBytes + paletteBytes + gap;
    put16(0x4D42);
    put32(bitsAt + static_cast<std::uint32_t>(bits.size()));
    put32(0);
    put32(bitsOffsetOverride >= 0 ? static_cast<std::uint32_t>(bitsOffsetOverride) : zeroBitsOffset ? 0 : bitsAt);
    const std::size_t headerStart = out.size();
    put32(static_cast<std::uint32_t>(headerSize));
    if (core) {
      put16(static_cast<std::uint32_t>(width));
      put16(static_cast<std::uint32_t>(height));
      put16(1);
      put16(static_cast<std::uint32_t>(bitCount));
    } else {
      put32(static_cast<std::uint32_t>(width));
      put32(static_cast<std::uint32_t>(height));
      put16(1);
      put16(static_cast<std::uint32_t>(bitCount));
      put32(compression);
      put32(sizeImage);
      put32(2835);
      put32(2835);
      put32(colorsUsed);
      put32(0);
      for (int i = 0; i < 4 && out.size() - headerStart < static_cast<std::size_t>(headerSize); ++i) put32(masks[i]);
      while (out.size() - headerStart < static_cast<std::size_t>(headerSize)) put8(0);
    }
    if (trailingMasks) {
      for (std::uint32_t i = 0; i < maskBytes / 4; ++i) put32(masks[i]);
    }
    for (std::uint32_t entry : palette) {
      put8(entry);
      put8(entry >> 8);
      put8(entry >> 16);
      if (!core) put8(0);
    }
    out.append(gap, '\x77');
    out.append(bits.begin(), bits.end());
    return out;
  }
};

// Rows of width pixels at the given bits per pixel, padded to 4 bytes, from a function of
// (x, stored row) giving the pixel's stored value (index or packed bits, little-endian).
template <typename Value>
std::vector<std::uint8_t> PackRows(int width, int rows, int bitCount, Value value) {
  const int rowBytes = (bitCount * width + 31) / 32 * 4;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(rowBytes) * rows, 0);
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* row = &out[static_cast<std::size_t>(r) * rowBytes];
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = value(x, r);
      if (bitCount < 8) {
        const int perByte = 8 / bitCount;
        row[x / perByte] |= static_cast<std::uint8_t>(v << (8 - bitCount * (x % perByte + 1)));
      } else {
        for (int b = 0; b < bitCount / 8; ++b) row[x * (bitCount / 8) + b] = static_cast<std::uint8_t>(v >> (8 * b));
      }
    }
  }
  return out;
}

}  // namespace tamrel::testing

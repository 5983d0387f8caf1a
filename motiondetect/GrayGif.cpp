#include "motiondetect/GrayGif.h"

#include "motiondetect/FileReplace.h"

namespace {

constexpr std::uint8_t kClearCode = 128;
constexpr std::uint8_t kEndCode = 129;
// Codes a sub-block carries after its leading clear code; the decoder's table then grows from
// 130 to at most 256 entries and never widens the code to 9 bits.
constexpr int kCodesPerClear = 126;

void PutWord(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> EncodeGrayGif(int width, int height, const std::uint8_t* pixels, int rowStride) {
  std::vector<std::uint8_t> out;
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF || pixels == nullptr || rowStride < width)
    return out;
  const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  out.reserve(6 + 7 + 384 + 10 + 1 + pixelCount + pixelCount / kCodesPerClear * 2 + 8);

  for (char c : {'G', 'I', 'F', '8', '9', 'a'}) out.push_back(static_cast<std::uint8_t>(c));
  PutWord(out, width);
  PutWord(out, height);
  out.push_back(0xE6);  // global table, colour resolution 7 bits, 128 entries
  out.push_back(0);     // background
  out.push_back(0);     // aspect ratio
  for (int i = 0; i < 128; ++i)
    for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(2 * i));
  out.push_back(0x2C);
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, width);
  PutWord(out, height);
  out.push_back(0);  // no local table, not interlaced
  out.push_back(7);  // LZW minimum code size

  // Sub-blocks are written in place: a size byte, then its codes.
  std::size_t sizeAt = out.size();
  out.push_back(0);
  out.push_back(kClearCode);
  int inBlock = 1;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(rowStride);
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<std::uint8_t>(row[x] >> 1));
      if (++inBlock == kCodesPerClear) {
        out.push_back(kClearCode);
        out[sizeAt] = static_cast<std::uint8_t>(kCodesPerClear + 1);
        sizeAt = out.size();
        out.push_back(0);
        inBlock = 0;
      }
    }
  }
  out.push_back(kEndCode);
  out[sizeAt] = static_cast<std::uint8_t>(inBlock + 1);
  out.push_back(0x00);  // block terminator
  out.push_back(0x3B);  // trailer
  return out;
}

bool WriteGrayGif(const std::string& path, int width, int height, const std::uint8_t* pixels, int rowStride) {
  const std::vector<std::uint8_t> file = EncodeGrayGif(width, height, pixels, rowStride);
  if (file.empty()) return false;
  return WriteFileReplacing(path, file.data(), file.size());
}

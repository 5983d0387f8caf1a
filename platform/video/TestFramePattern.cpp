/*
 * Draws a stamped test picture, packs it into YUYV and reads the stamp back from a picture.
 * DrawTestFrame and DecodeTestFrame share StampWord's bit layout, BandHeight and the block edge
 * formula, so a change to one side breaks the other. The functions keep no state and check the
 * view before they touch a pixel.
 */
#include "platform/video/TestFramePattern.h"

#include <algorithm>

namespace platform {

namespace {

constexpr int kStampBits = 32;

// A fixed share of the height, so the band keeps its place when the frame is scaled.
int BandHeight(int height) { return std::max(2, height / 16); }

// Bits above each field are dropped, so the counter wraps after 0xFFFFFF. Input 3 with counter 5
// gives 0x03000005.
std::uint32_t StampWord(TestFrameStamp stamp) {
  return ((stamp.input & 0xFFu) << 24) | (stamp.counter & 0xFFFFFFu);
}

std::uint8_t Clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

bool DrawTestFrame(ImageView rgb, TestFrameStamp stamp) {
  if (!rgb.Valid() || rgb.channels != 3) return false;
  const int w = rgb.width;
  const int h = rgb.height;
  const int barWidth = std::max(2, w / 16);
  // The product is taken in 64 bits so a large counter cannot overflow. At width 640 the bar moves
  // 4 pixels a frame and is back at the left edge after 160 frames.
  const int barX = static_cast<int>((static_cast<std::uint64_t>(stamp.counter) * 4) % static_cast<std::uint64_t>(w));
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = rgb.Row(y);
    const std::uint8_t g = static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1));
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = row + 3 * x;
      const bool onBar = x >= barX && x < barX + barWidth;
      p[0] = onBar ? 255 : static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1));
      p[1] = onBar ? 32 : g;
      p[2] = onBar ? 32 : 128;
    }
  }
  if (w < kTestFrameMinWidth) return true;
  const std::uint32_t word = StampWord(stamp);
  const int band = BandHeight(h);
  for (int bit = 0; bit < kStampBits; ++bit) {
    const bool one = ((word >> (kStampBits - 1 - bit)) & 1u) != 0;
    // Each block ends where the next begins, so widths that 32 does not divide leave no gap. At
    // width 100 the first blocks cover 0 to 3 and 3 to 6.
    const int x0 = bit * w / kStampBits;
    const int x1 = (bit + 1) * w / kStampBits;
    for (int y = 0; y < band; ++y) std::fill(rgb.Row(y) + 3 * x0, rgb.Row(y) + 3 * x1, one ? 255 : 0);
  }
  return true;
}

std::optional<TestFrameStamp> DecodeTestFrame(ConstImageView rgb) {
  if (!rgb.Valid() || rgb.channels != 3 || rgb.width < kTestFrameMinWidth) return std::nullopt;
  const int w = rgb.width;
  const std::uint8_t* row = rgb.Row(BandHeight(rgb.height) / 2);
  std::uint32_t word = 0;
  for (int bit = 0; bit < kStampBits; ++bit) {
    // Samples the middle of the block, where scaling and shared chroma blur least. At width 640
    // the first block spans 0 to 20, so x is 10.
    const int x = (bit * w / kStampBits + (bit + 1) * w / kStampBits) / 2;
    const std::uint8_t* p = row + 3 * x;
    const int lo = std::min({p[0], p[1], p[2]});
    const int hi = std::max({p[0], p[1], p[2]});
    if (hi < 64) {
      word <<= 1;
    } else if (lo > 191) {
      word = (word << 1) | 1u;
    } else {
      return std::nullopt;
    }
  }
  return TestFrameStamp{word & 0xFFFFFFu, word >> 24};
}

bool RgbToYuyv(ConstImageView rgb, std::uint8_t* yuyv, int yuyvBytesPerLine) {
  if (!rgb.Valid() || rgb.channels != 3 || yuyv == nullptr || rgb.width % 2 != 0 ||
      yuyvBytesPerLine < 2 * rgb.width)
    return false;
  for (int y = 0; y < rgb.height; ++y) {
    const std::uint8_t* s = rgb.Row(y);
    std::uint8_t* d = yuyv + static_cast<std::size_t>(y) * static_cast<std::size_t>(yuyvBytesPerLine);
    for (int x = 0; x < rgb.width; x += 2, s += 6, d += 4) {
      int ys[2];
      int us = 0;
      int vs = 0;
      for (int k = 0; k < 2; ++k) {
        const int r = s[3 * k];
        const int g = s[3 * k + 1];
        const int b = s[3 * k + 2];
        // Black gives 16 and white gives 219 + 16 = 235, the ends of the limited luma range.
        ys[k] = ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
        // Both pixels share one U and one V, so their values are summed here and halved below.
        us += ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
        vs += ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
      }
      d[0] = Clamp8(ys[0]);
      d[1] = Clamp8(us / 2);
      d[2] = Clamp8(ys[1]);
      d[3] = Clamp8(vs / 2);
    }
  }
  return true;
}

}  // namespace platform

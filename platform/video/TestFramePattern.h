#pragma once
// The picture of the test device: a colour gradient with a bar that moves one step per frame,
// and along the top a band of 32 black or white blocks that spell the frame's stamp (the
// input number in the high 8 bits, the frame counter in the low 24), most significant bit
// first. The blocks survive the device's YUYV round trip and any scaling that keeps them at
// least a few pixels wide, so tests and programs downstream can read which frame they got.

#include <cstdint>
#include <optional>

#include "platform/imaging/ImageView.h"

namespace platform {

struct TestFrameStamp {
  std::uint32_t counter = 0;  // 24 bits
  std::uint32_t input = 0;    // 8 bits
  bool operator==(const TestFrameStamp&) const = default;
};

// Narrowest frame that carries a stamp (two pixels per block).
inline constexpr int kTestFrameMinWidth = 64;

// Draws the frame of that stamp into a 3-channel view in red, green, blue order. Frames
// narrower than kTestFrameMinWidth get the picture without the stamp. False for a view that
// is not valid or has not 3 channels.
bool DrawTestFrame(ImageView rgb, TestFrameStamp stamp);

// Reads the stamp of a frame that DrawTestFrame made (after conversion or scaling); none when
// the view is too small or a block is neither clearly black nor clearly white.
std::optional<TestFrameStamp> DecodeTestFrame(ConstImageView rgb);

// Converts RGB rows (3 channels) to YUYV 4:2:2 rows of yuyvBytesPerLine bytes (at least
// 2 x width, width even) with the BT.601 limited-range matrix libv4lconvert inverts.
bool RgbToYuyv(ConstImageView rgb, std::uint8_t* yuyv, int yuyvBytesPerLine);

}  // namespace platform

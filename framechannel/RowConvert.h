#pragma once
// Inside the frame channel (not for other libraries): the copy of a delivered frame into a
// generation's data mapping, by the writer's pixel format, with the rows optionally reversed.
// One pass per row, straight from the delivered bytes into the mapping.

#include <cstddef>
#include <cstdint>

namespace framechannel_detail {

// Pixel formats (the writer's) and the row flag.
inline constexpr int kFormatCopy = 1;       // 3 bytes per pixel, stored unchanged
inline constexpr int kFormatSwap = 2;       // 3 bytes per pixel, first and third exchanged
inline constexpr int kFormatSwapDrop = 4;   // 4 bytes per pixel, swapped, fourth dropped
inline constexpr int kFlagsReverseRows = 2;

// Bytes per delivered pixel of a format: 3 or 4; 0 for a format the channel does not store.
int SourceBytesPerPixel(int format);

// Stores a delivered frame of width x height pixels, whose rows are padded to `alignment`,
// into `destination` (height rows of `destinationRowBytes`, padding bytes zeroed for the
// swapping formats). Rows in reverse order when `reverseRows`. False for a format the channel
// does not store; the caller has checked the sizes.
bool StoreFrame(int format, bool reverseRows, const std::uint8_t* source, std::uint8_t* destination,
                std::uint32_t width, std::uint32_t height, std::uint32_t alignment,
                std::size_t destinationRowBytes);

}  // namespace framechannel_detail

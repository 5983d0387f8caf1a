#pragma once
// FrameInfoBlock: the 24-byte info block of a frame channel (the "_SI_" mapping), six
// little-endian u32 at offsets 0 to 20. It describes the frame of the current generation and
// carries the two stamps:
//
//   offset  field            meaning
//        0  width            pixels per row
//        4  height           rows
//        8  rowAlignment     bytes; rows of the data mapping are padded to a multiple of it
//       12  rowBytes         (3 x width + rowAlignment - 1) / rowAlignment x rowAlignment
//       16  generation       names the current data lock and mapping; never 0
//       20  lastFrameStamp   tick of the newest frame; 0 before the first frame
//
// The data mapping of a generation holds height rows of rowBytes bytes, 3 bytes per pixel in
// the order R, G, B, rows top to bottom, and one unused byte behind the rows.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/base/Win32.h"

struct FrameInfoBlock {
  std::uint32_t width = 0;           // offset 0
  std::uint32_t height = 0;          // offset 4
  std::uint32_t rowAlignment = 0;    // offset 8
  std::uint32_t rowBytes = 0;        // offset 12
  std::uint32_t generation = 0;      // offset 16
  std::uint32_t lastFrameStamp = 0;  // offset 20

  static constexpr std::size_t kSize = 24;
  static constexpr std::size_t kWidthOffset = 0;
  static constexpr std::size_t kHeightOffset = 4;
  static constexpr std::size_t kRowAlignmentOffset = 8;
  static constexpr std::size_t kRowBytesOffset = 12;
  static constexpr std::size_t kGenerationOffset = 16;
  static constexpr std::size_t kLastFrameStampOffset = 20;

  // Reads the six fields from kSize bytes of outside memory; any values.
  static FrameInfoBlock Decode(const std::uint8_t* bytes);
  // Writes the six fields into kSize bytes.
  void Encode(std::uint8_t* bytes) const;

  // Same frame geometry and generation (the stamp aside).
  bool SameGeneration(const FrameInfoBlock& other) const {
    return width == other.width && height == other.height && rowAlignment == other.rowAlignment &&
           rowBytes == other.rowBytes && generation == other.generation;
  }
  bool operator==(const FrameInfoBlock&) const = default;
};

static_assert(sizeof(FrameInfoBlock) == FrameInfoBlock::kSize, "no padding in the shared layout");
static_assert(offsetof(FrameInfoBlock, width) == FrameInfoBlock::kWidthOffset);
static_assert(offsetof(FrameInfoBlock, height) == FrameInfoBlock::kHeightOffset);
static_assert(offsetof(FrameInfoBlock, rowAlignment) == FrameInfoBlock::kRowAlignmentOffset);
static_assert(offsetof(FrameInfoBlock, rowBytes) == FrameInfoBlock::kRowBytesOffset);
static_assert(offsetof(FrameInfoBlock, generation) == FrameInfoBlock::kGenerationOffset);
static_assert(offsetof(FrameInfoBlock, lastFrameStamp) == FrameInfoBlock::kLastFrameStampOffset);

// Frame geometry limits of the channel. A frame larger than these comes only from a fault or
// from forged shared memory.
inline constexpr std::uint32_t kFrameMaxDimension = 16384;
inline constexpr std::uint32_t kFrameMaxRowAlignment = 4096;

// (3 x width + alignment - 1) / alignment x alignment, in 64 bits; 0 for an alignment of 0.
constexpr std::uint64_t FrameRowBytes(std::uint64_t width, std::uint64_t alignment) {
  return alignment == 0 ? 0 : (3 * width + alignment - 1) / alignment * alignment;
}

// True when the block describes a geometry a reader may copy: the empty geometry of a fresh
// channel (width, height and row bytes 0), or width and height in 1..kFrameMaxDimension, an
// alignment in 1..kFrameMaxRowAlignment and the row bytes the formula gives; and the pixels
// (height x row bytes) fit in `mappingBytes`. The generation must not be 0.
bool FrameGeometryFits(const FrameInfoBlock& block, std::uint64_t mappingBytes);

// The stamp or generation that follows `previous` at tick `now`: `now` when it lies after
// `previous` (modulo 2^32), else previous + 1; never 0. Frames or generations made within one
// tick thus still get distinct, increasing values.
constexpr platform::DWORD NextStamp(platform::DWORD previous, platform::DWORD now) {
  platform::DWORD next = now;
  if (previous != 0 && static_cast<std::int32_t>(now - previous) <= 0) next = previous + 1;
  return next == 0 ? 1 : next;
}

// Stores the last-frame stamp into a live block with release order, after the pixels of its
// frame. Writers and readers of a live block hold the channel's locks, whose acquire and
// release order already carries the pixels; the release store says the order in the code and
// keeps it for a reader that looks at the stamp alone. The host order must be the block's.
void PublishFrameStamp(std::uint8_t* block, platform::DWORD stamp);
static_assert(std::endian::native == std::endian::little, "the info block is little-endian");

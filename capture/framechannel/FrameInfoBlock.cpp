/*
 * Translates a channel's frame description between a struct and little-endian 32-bit words at
 * fixed offsets, and checks that its geometry is consistent and fits the mapping. Decode validates
 * nothing, so its result must pass FrameGeometryFits before the sizes are used to reach pixels.
 * PublishFrameStamp changes the stamp word alone.
 */
#include "capture/framechannel/FrameInfoBlock.h"

#include <atomic>

namespace {

std::uint32_t LoadLe32(const std::uint8_t* p) {
  // Each byte is widened before shifting, because p[3] << 24 as an int could reach the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreLe32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace

FrameInfoBlock FrameInfoBlock::Decode(const std::uint8_t* bytes) {
  FrameInfoBlock block;
  block.width = LoadLe32(bytes + kWidthOffset);
  block.height = LoadLe32(bytes + kHeightOffset);
  block.rowAlignment = LoadLe32(bytes + kRowAlignmentOffset);
  block.rowBytes = LoadLe32(bytes + kRowBytesOffset);
  block.generation = LoadLe32(bytes + kGenerationOffset);
  block.lastFrameStamp = LoadLe32(bytes + kLastFrameStampOffset);
  return block;
}

void FrameInfoBlock::Encode(std::uint8_t* bytes) const {
  StoreLe32(bytes + kWidthOffset, width);
  StoreLe32(bytes + kHeightOffset, height);
  StoreLe32(bytes + kRowAlignmentOffset, rowAlignment);
  StoreLe32(bytes + kRowBytesOffset, rowBytes);
  StoreLe32(bytes + kGenerationOffset, generation);
  StoreLe32(bytes + kLastFrameStampOffset, lastFrameStamp);
}

bool FrameGeometryFits(const FrameInfoBlock& block, std::uint64_t mappingBytes) {
  // An all-zero block stops here; otherwise the empty-channel case below would accept it.
  if (block.generation == 0) return false;
  if (block.width == 0 || block.height == 0) {
    // A fresh channel before its first frame.
    return block.width == 0 && block.height == 0 && block.rowBytes == 0;
  }
  if (block.width > kFrameMaxDimension || block.height > kFrameMaxDimension) return false;
  if (block.rowAlignment == 0 || block.rowAlignment > kFrameMaxRowAlignment) return false;
  if (block.rowBytes != FrameRowBytes(block.width, block.rowAlignment)) return false;
  // The 64-bit product cannot wrap. For example, 321x240 at alignment 2 has 964-byte rows and
  // needs 231360 bytes.
  return std::uint64_t{block.height} * block.rowBytes <= mappingBytes;
}

void PublishFrameStamp(std::uint8_t* block, platform::DWORD stamp) {
  // The mapping is page-aligned and the field sits at offset 20, so the word is aligned.
  auto* word = reinterpret_cast<std::uint32_t*>(block + FrameInfoBlock::kLastFrameStampOffset);
  // Release order makes pixels and geometry written earlier visible to a reader that loads this
  // stamp with acquire.
  std::atomic_ref<std::uint32_t>(*word).store(stamp, std::memory_order_release);
}

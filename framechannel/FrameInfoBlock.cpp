/*
 * Converts the info block between shared bytes and a local struct, and checks whether its geometry
 * is consistent. Decoding accepts any values, so the check has to come before a size from the
 * block is used. The frame stamp can also be stored alone, leaving the other fields untouched.
 */
#include "framechannel/FrameInfoBlock.h"

#include <atomic>

#include "platform/base/LittleEndian.h"

FrameInfoBlock FrameInfoBlock::Decode(const std::uint8_t* bytes) {
  FrameInfoBlock block;
  block.width = platform::LoadU32(bytes + kWidthOffset);
  block.height = platform::LoadU32(bytes + kHeightOffset);
  block.rowAlignment = platform::LoadU32(bytes + kRowAlignmentOffset);
  block.rowBytes = platform::LoadU32(bytes + kRowBytesOffset);
  block.generation = platform::LoadU32(bytes + kGenerationOffset);
  block.lastFrameStamp = platform::LoadU32(bytes + kLastFrameStampOffset);
  return block;
}

// Overwrites the stamp too, so a caller changing only the geometry must start from the live block
// to keep it, as MakeGeneration does.
void FrameInfoBlock::Encode(std::uint8_t* bytes) const {
  platform::StoreU32(bytes + kWidthOffset, width);
  platform::StoreU32(bytes + kHeightOffset, height);
  platform::StoreU32(bytes + kRowAlignmentOffset, rowAlignment);
  platform::StoreU32(bytes + kRowBytesOffset, rowBytes);
  platform::StoreU32(bytes + kGenerationOffset, generation);
  platform::StoreU32(bytes + kLastFrameStampOffset, lastFrameStamp);
}

bool FrameGeometryFits(const FrameInfoBlock& block, std::uint64_t mappingBytes) {
  if (block.generation == 0) return false;
  if (block.width == 0 || block.height == 0) {
    // A fresh channel before its first frame.
    return block.width == 0 && block.height == 0 && block.rowBytes == 0;
  }
  if (block.width > kFrameMaxDimension || block.height > kFrameMaxDimension) return false;
  if (block.rowAlignment == 0 || block.rowAlignment > kFrameMaxRowAlignment) return false;
  // Width 5 with alignment 4 must give 16, (15 + 3) / 4 x 4; another value would make readers step
  // through the rows wrongly.
  if (block.rowBytes != FrameRowBytes(block.width, block.rowAlignment)) return false;
  return std::uint64_t{block.height} * block.rowBytes <= mappingBytes;
}

void PublishFrameStamp(std::uint8_t* block, platform::DWORD stamp) {
  // The mapping is page-aligned and the field sits at offset 20, so the word is aligned.
  auto* word = reinterpret_cast<std::uint32_t*>(block + FrameInfoBlock::kLastFrameStampOffset);
  std::atomic_ref<std::uint32_t>(*word).store(stamp, std::memory_order_release);
}

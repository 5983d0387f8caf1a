/*
 * Stores a delivered frame row by row as 3-byte pixels, or refuses the format before touching the
 * destination. The format fixes the source step and whether rows are copied whole or go through a
 * swap kernel, while one helper places every row that is handled singly, reversed or not.
 */
#include "framechannel/RowConvert.h"

#include <cstring>

#include "framechannel/FrameInfoBlock.h"
#include "platform/imaging/RowSwap.h"

namespace framechannel_detail {

int SourceBytesPerPixel(int format) {
  switch (format) {
    case kFormatCopy:
    case kFormatSwap: return 3;
    case kFormatSwapDrop: return 4;
    default: return 0;
  }
}

bool StoreFrame(int format, bool reverseRows, const std::uint8_t* source, std::uint8_t* destination,
                std::uint32_t width, std::uint32_t height, std::uint32_t alignment,
                std::size_t destinationRowBytes) {
  const int bytesPerPixel = SourceBytesPerPixel(format);
  if (bytesPerPixel == 0) return false;
  // Source rows are padded too: 3 pixels of 4 bytes at alignment 16 take 12 bytes, rounded up to
  // 16.
  const std::size_t sourceRowBytes =
      static_cast<std::size_t>(bytesPerPixel == 3 ? FrameRowBytes(width, alignment)
                                                  : (std::uint64_t{4} * width + alignment - 1) / alignment * alignment);
  auto destinationRow = [&](std::uint32_t y) {
    // With height 3, source row 0 lands in row 2 when reversed.
    const std::uint32_t row = reverseRows ? height - 1 - y : y;
    return destination + static_cast<std::size_t>(row) * destinationRowBytes;
  };

  if (format == kFormatCopy) {
    // Source and destination rows have the same length here.
    if (!reverseRows) {
      std::memcpy(destination, source, sourceRowBytes * height);
      return true;
    }
    for (std::uint32_t y = 0; y < height; ++y) {
      std::memcpy(destinationRow(y), source + y * sourceRowBytes, sourceRowBytes);
    }
    return true;
  }

  const platform::RowSwapKernels& kernels = platform::SelectRowSwapKernels();
  const platform::RowSwapFunction convert = format == kFormatSwap ? kernels.swap3 : kernels.swap4To3;
  const std::size_t pixelBytes = std::size_t{3} * width;
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = destinationRow(y);
    convert(source + y * sourceRowBytes, row, width);
    // The kernel is given only the pixel count, so the row's tail is zeroed here; otherwise
    // earlier bytes would stay in the mapping.
    if (destinationRowBytes > pixelBytes) std::memset(row + pixelBytes, 0, destinationRowBytes - pixelBytes);
  }
  return true;
}

}  // namespace framechannel_detail

/*
 * Picks one row layout per frame size and row step, from which the channel's frame size follows;
 * only a layout marked for repacking needs its rows copied through the packing function before
 * they are written.
 */
#include "capture/dshow/FrameRowLayout.h"

#include <algorithm>
#include <cstring>

#include "framechannel/FrameInfoBlock.h"

std::size_t FrameRowLayout::ChannelFrameBytes() const {
  const std::size_t row = repack ? static_cast<std::size_t>(width) * 3 : bytesPerLine;
  return row * static_cast<std::size_t>(height);
}

std::optional<FrameRowLayout> ChooseRowLayout(int width, int height, std::uint32_t bytesPerLine) {
  if (width < 1 || height < 1 || static_cast<std::uint32_t>(width) > kFrameMaxDimension ||
      static_cast<std::uint32_t>(height) > kFrameMaxDimension) {
    return std::nullopt;
  }
  const std::uint32_t tight = static_cast<std::uint32_t>(width) * 3;
  if (bytesPerLine < tight) return std::nullopt;
  FrameRowLayout layout{width, height, bytesPerLine, 1, false};
  // Rows of 3 x width rounded up to A are bytesPerLine long exactly when A divides it and the
  // padding stays below A.
  const std::uint32_t limit = std::min(bytesPerLine, kFrameMaxRowAlignment);
  // Padding must be smaller than the alignment, so the search starts one above it. For width 160
  // and step 490 the padding is 10; 11, 12 and 13 do not divide 490, 14 does.
  for (std::uint32_t a = bytesPerLine - tight + 1; a <= limit; ++a) {
    if (bytesPerLine % a == 0) {
      layout.rowAlignment = static_cast<int>(a);
      return layout;
    }
  }
  // rowAlignment is still 1 here, which is what tightly packed rows need.
  layout.repack = true;
  return layout;
}

std::size_t PackRows(const FrameRowLayout& layout, const std::uint8_t* data, std::size_t length,
                     std::vector<std::uint8_t>& packed) {
  const std::size_t tight = static_cast<std::size_t>(layout.width) * 3;
  const std::size_t step = layout.bytesPerLine;
  packed.resize(tight * static_cast<std::size_t>(layout.height));
  std::size_t rows = 0;
  // The last row needs only its pixels, not its padding. Short input ends the loop early, leaving
  // the remaining rows of `packed` unwritten, so callers must go by the returned count, not the
  // vector's size.
  while (rows < static_cast<std::size_t>(layout.height) && rows * step + tight <= length) {
    std::memcpy(packed.data() + rows * tight, data + rows * step, tight);
    ++rows;
  }
  return rows * tight;
}

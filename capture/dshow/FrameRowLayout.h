#pragma once
// How the rows of the capture graph's frames reach a frame channel. The graph delivers R,G,B
// rows top-down, bytesPerLine apart (the device's row step, which need not be 3 x width nor a
// multiple of 4). The channel takes rows padded to a row alignment: the smallest alignment
// whose padding gives exactly that row step lets the frames go in unchanged; when none does
// (a step the formula cannot express), the rows are packed to 3 x width first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct FrameRowLayout {
  int width = 0;
  int height = 0;
  std::uint32_t bytesPerLine = 0;  // of the graph's frames
  int rowAlignment = 1;            // what the channel's format is given
  bool repack = false;             // rows are packed to 3 x width (alignment 1) before writing

  // The bytes of one frame as the channel takes it.
  std::size_t ChannelFrameBytes() const;
};

// The layout of width x height frames with that row step; none for sizes below 1 or above the
// channel's limits, or a step shorter than 3 x width.
std::optional<FrameRowLayout> ChooseRowLayout(int width, int height, std::uint32_t bytesPerLine);

// Packs the rows of `length` bytes of graph rows into `packed` (3 x width apart): the whole
// rows that `length` holds, at most height of them. Returns the bytes packed.
std::size_t PackRows(const FrameRowLayout& layout, const std::uint8_t* data, std::size_t length,
                     std::vector<std::uint8_t>& packed);

#pragma once
// The frame header (SOF segment) of a JPEG image: its size and component count, read from
// the coded bytes without decoding them.

#include <cstddef>
#include <cstdint>

struct JpegFrameHeader {
  int width = 0;
  int height = 0;
  int components = 0;  // 1 greyscale, 3 colour
  int precision = 0;   // bits per sample
};

// Walks the marker segments from SOI to the first SOF (any of SOF0-SOF15 but DHT, JPG and
// DAC). False when the data is not a JPEG, ends before a SOF, reaches the scan first, or
// gives a width, height or component count of 0. Reads nothing outside [data, data + size).
bool ReadJpegFrameHeader(const std::uint8_t* data, std::size_t size, JpegFrameHeader* header);

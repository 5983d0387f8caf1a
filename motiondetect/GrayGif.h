#pragma once
// WriteGrayGif: an 8-bit grey image as an uncompressed GIF89a file. Every pixel becomes one
// 8-bit code (its value shifted right by one, 128 grey levels); a clear code after every 126
// codes keeps a decoder's code width at 8 bits, so the file needs no LZW compressor.

#include <cstdint>
#include <string>
#include <vector>

// The whole file for a width x height grey image whose top row is at pixels, rows rowStride
// bytes apart. Empty when width or height is not in 1..65535, pixels is null or the stride is
// shorter than a row.
std::vector<std::uint8_t> EncodeGrayGif(int width, int height, const std::uint8_t* pixels, int rowStride);

// Writes that file to path (created or replaced): true when the whole file was written. On any
// failure no file is left behind.
bool WriteGrayGif(const std::string& path, int width, int height, const std::uint8_t* pixels, int rowStride);

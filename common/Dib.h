#pragma once
// Packed device-independent bitmaps (DIBs): one block holding a bitmap header, for
// BI_BITFIELDS the three colour masks, the colour table and the pixel rows. Blocks read from
// files are normalised to a 40-byte BITMAPINFOHEADER (V4 and V5 headers are reduced to it,
// their masks moved behind it); the accessors also read blocks that begin with a 12-byte
// BITMAPCOREHEADER (3-byte colour entries) or any longer info header.
//
// Frame files and bitmap files are outside input: every header field is range-checked and
// every size is bounded by the file before anything is allocated.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/base/Win32.h"

// A packed DIB; empty when there is none.
using DibBlock = std::vector<platform::BYTE>;

inline constexpr platform::DWORD kDibRgb = 0;             // BI_RGB
inline constexpr platform::DWORD kDibRle8 = 1;            // BI_RLE8
inline constexpr platform::DWORD kDibRle4 = 2;            // BI_RLE4
inline constexpr platform::DWORD kDibBitfields = 3;       // BI_BITFIELDS
inline constexpr platform::DWORD kDibAlphaBitfields = 6;  // BI_ALPHABITFIELDS

// Reads a bitmap file ("BM" file header, then an info header of 40, 52, 56, 108 or 124
// bytes, the colour table and the bits, at the file header's bits offset when that is not 0)
// into a packed DIB. Opens the file read-only for sequential access. Empty on any failure: a
// file that cannot be opened or read, a 12-byte core header, or a header that fails the
// checks of ReadDibFile.
DibBlock LoadDibFile(const std::string& path);

// Reads a packed DIB from the open file descriptor's current position (a regular file or a
// stream). Empty on any failure, also: width or height 0 or beyond 16384, a bit count other
// than 1, 4, 8, 16, 24 or 32, a compression the bit count cannot have, a colour count above
// 2^bits (256 for 16 bits and up), a bits offset that points into the header or colour table,
// or bits that the file does not hold. The used-colour count (when 0 and below 16 bits per
// pixel) and the image size are filled in.
DibBlock ReadDibFile(int fd);

// The accessors take a packed DIB (a block from ReadDibFile or built by the caller) and
// answer 0 or null when the block is too short for its header or the header size is none of
// 12, 40, 52, 56, 108 and 124.

// The pixel rows: behind the header, the colour masks of a 40-byte BI_BITFIELDS header and the
// colour table; null when that lies beyond the block.
const platform::BYTE* DibBits(std::span<const platform::BYTE> dib);
// Width, and height in rows (the magnitude of a top-down DIB's negative height).
int DibWidth(std::span<const platform::BYTE> dib);
int DibHeight(std::span<const platform::BYTE> dib);
// True for a top-down DIB (negative height in an info header): row 0 is the top row.
bool DibTopDown(std::span<const platform::BYTE> dib);
// Colour-table size in bytes: entries x 4 (info header) or x 3 (core header).
platform::DWORD DibPaletteSize(std::span<const platform::BYTE> dib);
// The used-colour count of an info header when not 0; otherwise 2, 16 or 256 for 1, 4 or 8
// bits per pixel, else 0.
platform::DWORD DibNumColors(std::span<const platform::BYTE> dib);

// Everything the pixel converters need of a packed DIB, checked against the block.
struct DibLayout {
  int headerSize = 0;  // 12 core, else an info header
  int width = 0;
  int height = 0;      // rows
  bool topDown = false;
  int bitCount = 0;
  platform::DWORD compression = kDibRgb;
  platform::DWORD colors = 0;         // colour-table entries
  std::size_t paletteOffset = 0;      // from the block's start
  int paletteEntryBytes = 4;          // 3 for a core header
  platform::DWORD masks[3] = {0, 0, 0};  // red, green, blue for BI_BITFIELDS
  std::size_t bitsOffset = 0;
  std::size_t rowBytes = 0;           // bytes of one uncompressed row, padded to 4
  std::size_t bitsBytes = 0;          // bytes from bitsOffset to the block's end
};

// The layout of a packed DIB; none when the block is too short for its header, colour table
// or (for uncompressed bits) its rows, or when a field is out of the ranges ReadDibFile checks.
std::optional<DibLayout> DescribeDib(std::span<const platform::BYTE> dib);

/*
 * Turns the pixels of an uncompressed DIB into 3- or 4-channel image rows, top row first.
 * DibToImage takes offsets, masks and row order from DescribeDib, then hands each stored row to
 * the routine for its bit count. Those routines share a Writer, which fixes where red and blue go,
 * and MaskedRow uses Channel to widen components. They don't check row bounds themselves, so
 * DescribeDib must have succeeded first.
 */
#include "common/DibToImage.h"

#include <bit>
#include <cstring>

#include "platform/imaging/ImageCopy.h"

using platform::BYTE;
using platform::DWORD;

namespace {

// Scales a masked component to 8 bits.
struct Channel {
  DWORD mask = 0;
  int shift = 0;
  DWORD max = 0;
  explicit Channel(DWORD m) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  BYTE From(DWORD pixel) const {
    // An empty mask yields 0 and must not reach the division by max.
    if (max == 0) return 0;
    const DWORD v = (pixel & mask) >> shift;
    // Adding half of max rounds to nearest: a 5-bit value of 16 gives (16 * 255 + 15) / 31 = 132.
    // The 64-bit product is needed for wide masks.
    return static_cast<BYTE>((static_cast<std::uint64_t>(v) * 255 + max / 2) / max);
  }
};

struct Writer {
  int channels;
  int first;  // byte of the pixel that receives red
  int last;   // byte that receives blue
  void Put(BYTE* d, BYTE r, BYTE g, BYTE b) const {
    d[first] = r;
    d[1] = g;
    d[last] = b;
    if (channels == 4) d[3] = 255;
  }
};

void PaletteRow(const BYTE* row, const DibLayout& layout, const BYTE* palette, const Writer& out, BYTE* d) {
  const int bits = layout.bitCount;
  const int perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (int x = 0; x < layout.width; ++x, d += out.channels) {
    // The leftmost pixel sits in the highest bits. With 4 bits, x = 0 shifts by 4 and x = 1 by 0;
    // with 1 bit, x = 10 reads byte 1 shifted by 5.
    const unsigned shift = static_cast<unsigned>(8 - bits * (x % perByte + 1));
    const unsigned index = (row[x / perByte] >> shift) & mask;
    // The table may be shorter than the bit count allows, and a lookup past it would read pixel
    // data as colours.
    if (index >= layout.colors) {
      out.Put(d, 0, 0, 0);
      continue;
    }
    const BYTE* entry = palette + static_cast<std::size_t>(index) * layout.paletteEntryBytes;
    out.Put(d, entry[2], entry[1], entry[0]);
  }
}

void MaskedRow(const BYTE* row, const DibLayout& layout, const Channel (&c)[3], const Writer& out, BYTE* d) {
  const int bytes = layout.bitCount / 8;
  // Whole-byte masks need no scaling, so the bytes are taken directly; From would give the same
  // values.
  if (bytes == 4 && c[0].mask == 0xFF0000 && c[1].mask == 0xFF00 && c[2].mask == 0xFF) {
    for (int x = 0; x < layout.width; ++x, d += out.channels, row += 4) out.Put(d, row[2], row[1], row[0]);
    return;
  }
  for (int x = 0; x < layout.width; ++x, d += out.channels, row += bytes) {
    DWORD pixel = row[0] | (row[1] << 8);
    // The casts keep the shifts unsigned when the top byte is 128 or more.
    if (bytes == 4) pixel |= (static_cast<DWORD>(row[2]) << 16) | (static_cast<DWORD>(row[3]) << 24);
    out.Put(d, c[0].From(pixel), c[1].From(pixel), c[2].From(pixel));
  }
}

void TrueColorRow(const BYTE* row, const DibLayout& layout, const Writer& out, BYTE* d) {
  if (out.channels == 3) {
    if (out.first == 2) {
      // Copies the pixels only; the row's padding to 4 bytes has no place in the destination.
      std::memcpy(d, row, static_cast<std::size_t>(layout.width) * 3);  // BGR as stored
    } else {
      const int bytes = layout.width * 3;
      platform::SwapRedBlue(platform::ConstImageView(row, layout.width, 1, 3, bytes),
                            platform::ImageView{d, layout.width, 1, 3, bytes});
    }
    return;
  }
  for (int x = 0; x < layout.width; ++x, d += out.channels, row += 3) out.Put(d, row[2], row[1], row[0]);
}

}  // namespace

bool DibToImage(std::span<const BYTE> dib, platform::ImageView dst, platform::ChannelOrder order) {
  const std::optional<DibLayout> layout = DescribeDib(dib);
  if (!layout || layout->compression == kDibRle8 || layout->compression == kDibRle4) return false;
  // Every refusal comes before the first write, so a false result leaves dst untouched.
  if (!dst.Valid() || dst.channels == 1 || !dst.SameSize(layout->width, layout->height)) return false;
  const bool rgb = order == platform::ChannelOrder::RGB;
  const Writer out{dst.channels, rgb ? 0 : 2, rgb ? 2 : 0};
  const BYTE* bits = dib.data() + layout->bitsOffset;
  const BYTE* palette = dib.data() + layout->paletteOffset;
  const Channel channels[3] = {Channel(layout->masks[0]), Channel(layout->masks[1]), Channel(layout->masks[2])};
  for (int y = 0; y < layout->height; ++y) {
    // Bottom-up rows are flipped: with height 4, output row 0 comes from stored row 3.
    const int stored = layout->topDown ? y : layout->height - 1 - y;
    const BYTE* row = bits + static_cast<std::size_t>(stored) * layout->rowBytes;
    BYTE* d = dst.Row(y);
    switch (layout->bitCount) {
      case 1:
      case 4:
      case 8: PaletteRow(row, *layout, palette, out, d); break;
      case 24: TrueColorRow(row, *layout, out, d); break;
      // DescribeDib admits no other bit counts than 16 and 32 here, and it has filled the masks
      // for both.
      default: MaskedRow(row, *layout, channels, out, d); break;
    }
  }
  return true;
}

/*
 * Reads bitmap files into packed blocks and answers questions about such blocks. ReadHeaderFields
 * turns either header form into one HeaderFields value, and the size helpers and the range check
 * work on that value alone. ReadDibFile pulls bytes forward through a DescriptorReader, checks the
 * header before sizing anything from it, and rewrites the header once the block is filled.
 * DescribeDib applies the same range check to a block already in memory. The small accessors skip
 * that check, so their answers are the header's own claims.
 */
#include "common/Dib.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/base/LittleEndian.h"

using platform::BYTE;
using platform::DWORD;

namespace {

constexpr int kFileHeaderSize = 14;
constexpr int kCoreHeaderSize = 12;
constexpr int kInfoHeaderSize = 40;
constexpr int kMaxDibDimension = 16384;
constexpr platform::WORD kBitmapType = 0x4D42;  // "BM"

// ReadDibFile fills a 124-byte buffer by a size accepted here, so a larger size needs a larger
// buffer there.
bool IsInfoHeaderSize(DWORD size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// The header fields every form shares; heights keep their sign.
struct HeaderFields {
  int headerSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  int bitCount = 0;
  DWORD compression = kDibRgb;
  DWORD sizeImage = 0;
  DWORD colorsUsed = 0;
};

// Checks only that the block holds the header it names. The values come back unjudged, so code
// that computes row sizes runs FieldsInRange first.
std::optional<HeaderFields> ReadHeaderFields(std::span<const BYTE> dib) {
  if (dib.size() < 4) return std::nullopt;
  const DWORD size = platform::LoadU32(dib.data());
  HeaderFields f;
  if (size == kCoreHeaderSize) {
    if (dib.size() < kCoreHeaderSize) return std::nullopt;
    f.headerSize = kCoreHeaderSize;
    // Core dimensions are unsigned 16-bit values, so this form is never top-down; compression and
    // colour count keep their zero defaults.
    f.width = platform::LoadU16(dib.data() + 4);
    f.height = platform::LoadU16(dib.data() + 6);
    f.bitCount = platform::LoadU16(dib.data() + 10);
    return f;
  }
  if (!IsInfoHeaderSize(size) || dib.size() < size) return std::nullopt;
  f.headerSize = static_cast<int>(size);
  // The 32-bit cast restores the sign, and the 64-bit field lets later code negate even the lowest
  // 32-bit height without overflow.
  f.width = static_cast<std::int32_t>(platform::LoadU32(dib.data() + 4));
  f.height = static_cast<std::int32_t>(platform::LoadU32(dib.data() + 8));
  f.bitCount = platform::LoadU16(dib.data() + 14);
  f.compression = platform::LoadU32(dib.data() + 16);
  f.sizeImage = platform::LoadU32(dib.data() + 20);
  f.colorsUsed = platform::LoadU32(dib.data() + 32);
  return f;
}

DWORD NumColors(const HeaderFields& f) {
  // A core header has no used-colour field, so its table follows from the bit count. An explicit
  // count is returned as found; FieldsInRange is what limits it.
  if (f.headerSize != kCoreHeaderSize && f.colorsUsed != 0) return f.colorsUsed;
  switch (f.bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Bytes of colour masks stored behind a 40-byte header.
std::size_t TrailingMaskBytes(const HeaderFields& f) {
  if (f.headerSize != kInfoHeaderSize) return 0;
  if (f.compression == kDibBitfields) return 12;
  if (f.compression == kDibAlphaBitfields) return 16;
  return 0;
}

// Header, trailing masks and colour table add up to the offset: an 8-bit DIB with a 40-byte header
// and no explicit count gives 40 + 0 + 256 * 4 = 1064. The sum is 64-bit because an unchecked
// colour count can reach 2^32 - 1.
std::size_t BitsOffset(const HeaderFields& f) {
  const std::uint64_t entry = f.headerSize == kCoreHeaderSize ? 3 : 4;
  const std::uint64_t offset = static_cast<std::uint64_t>(f.headerSize) + TrailingMaskBytes(f) + NumColors(f) * entry;
  return offset > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(offset);
}

// The checks every DIB passes before its sizes are used.
bool FieldsInRange(const HeaderFields& f) {
  if (f.width < 1 || f.width > kMaxDibDimension) return false;
  if (f.height == 0 || f.height > kMaxDibDimension || f.height < -kMaxDibDimension) return false;
  const int bits = f.bitCount;
  if (f.headerSize == kCoreHeaderSize) return bits == 1 || bits == 4 || bits == 8 || bits == 24;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  switch (f.compression) {
    case kDibRgb: break;
    case kDibRle8:
      // Run-length data is accepted only bottom-up, so a negative height rules it out.
      if (bits != 8 || f.height < 0) return false;
      break;
    case kDibRle4:
      if (bits != 4 || f.height < 0) return false;
      break;
    case kDibBitfields:
    case kDibAlphaBitfields:
      if (bits != 16 && bits != 32) return false;
      break;
    default: return false;
  }
  // Caps the colour table at 2, 16 or 256 entries for 1, 4 or 8 bits, and at 256 for deeper
  // formats, where a table is optional. The palette a file can demand is therefore at most 1024
  // bytes.
  const DWORD limit = bits <= 8 ? (1u << bits) : 256u;
  return NumColors(f) <= limit;
}

std::size_t RowBytes(const HeaderFields& f) {
  // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes. The width must already be known to be positive, since the product is
  // unsigned.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(f.bitCount) * f.width + 31) / 32 * 4);
}

bool Compressed(DWORD compression) { return compression == kDibRle8 || compression == kDibRle4; }

// A mask is usable when its set bits are one run.
bool ContiguousMask(DWORD mask) {
  // A zero mask has to leave here, because countr_zero would give 32 and a shift by the full width
  // is undefined.
  if (mask == 0) return true;
  const DWORD run = mask >> std::countr_zero(mask);
  // Adding 1 to an unbroken run carries past its top bit and leaves nothing in common: 0x7E0
  // becomes 0x3F, and 0x3F & 0x40 is 0. A gap shows up: 0x50 becomes 5, and 5 & 6 is 4.
  return (run & (run + 1)) == 0;
}

// ---- reading from a descriptor ----

class DescriptorReader {
 public:
  explicit DescriptorReader(int fd) : m_fd(fd) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const off_t at = lseek(fd, 0, SEEK_CUR);
      // Counts from the current position, which need not be the file's start. If the size or
      // position can't be used, m_remaining stays empty and the input is handled as a stream.
      if (at >= 0 && at <= st.st_size) m_remaining = static_cast<std::uint64_t>(st.st_size - at);
    }
  }

  // Bytes left in a regular file; none for a stream.
  std::optional<std::uint64_t> Remaining() const { return m_remaining; }
  std::uint64_t Consumed() const { return m_consumed; }

  bool Read(BYTE* dst, std::size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(m_fd, dst, n);
      // A signal can interrupt the call before any data arrives; that is retried, while end of
      // input or another error fails the read.
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      dst += got;
      n -= static_cast<std::size_t>(got);
      Advance(static_cast<std::uint64_t>(got));
    }
    return true;
  }

  // Appends exactly n bytes to block. A stream is read in steps, so that a header claiming
  // far more than arrives costs no more memory than what did arrive.
  bool Append(DibBlock& block, std::size_t n) {
    if (m_remaining && n > *m_remaining) return false;
    constexpr std::size_t kStep = std::size_t{1} << 20;
    while (n > 0) {
      // With a known remainder the request was already checked, so it is read in one go; otherwise
      // the block grows by at most 1 MiB ahead of the data.
      const std::size_t step = m_remaining ? n : std::min(n, kStep);
      const std::size_t at = block.size();
      block.resize(at + step);
      // On failure the block keeps its enlarged size with an unfilled tail, so the caller must
      // discard it.
      if (!Read(block.data() + at, step)) return false;
      n -= step;
    }
    return true;
  }

  bool Skip(std::uint64_t n) {
    if (n == 0) return true;
    if (m_remaining) {
      // The bound is tested first because lseek would accept a position beyond the end of the
      // file.
      if (n > *m_remaining || lseek(m_fd, static_cast<off_t>(n), SEEK_CUR) < 0) return false;
      Advance(n);
      return true;
    }
    BYTE scratch[4096];
    while (n > 0) {
      const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof scratch));
      // Read does its own counting, so this path must not call Advance as the seeking path does.
      if (!Read(scratch, step)) return false;
      n -= step;
    }
    return true;
  }

 private:
  void Advance(std::uint64_t n) {
    m_consumed += n;
    // Clamped so that a file which grew after it was measured can't wrap the unsigned remainder.
    if (m_remaining) *m_remaining -= std::min(n, *m_remaining);
  }

  int m_fd;
  std::uint64_t m_consumed = 0;
  std::optional<std::uint64_t> m_remaining;
};

}  // namespace

DibBlock ReadDibFile(int fd) {
  if (fd < 0) return {};
  DescriptorReader reader(fd);
  BYTE fileHeader[kFileHeaderSize];
  if (!reader.Read(fileHeader, sizeof fileHeader) || platform::LoadU16(fileHeader) != kBitmapType) return {};
  const DWORD bitsFileOffset = platform::LoadU32(fileHeader + 10);

  BYTE header[124];
  // The size field comes first, since it decides how many more header bytes to read.
  if (!reader.Read(header, 4)) return {};
  const DWORD headerSize = platform::LoadU32(header);
  // A core header in a file is refused; the 40-byte header and its longer successors are read.
  if (!IsInfoHeaderSize(headerSize) || !reader.Read(header + 4, headerSize - 4)) return {};
  std::optional<HeaderFields> fields = ReadHeaderFields({header, headerSize});
  if (!fields || !FieldsInRange(*fields)) return {};
  HeaderFields f = *fields;

  // Colour masks: behind a 40-byte header, inside the longer ones.
  DWORD masks[3] = {0, 0, 0};
  const bool bitfields = f.compression == kDibBitfields || f.compression == kDibAlphaBitfields;
  if (bitfields) {
    if (headerSize == kInfoHeaderSize) {
      BYTE maskBytes[16];
      const std::size_t n = f.compression == kDibAlphaBitfields ? 16 : 12;
      // All 16 bytes of the alpha form must be consumed to reach the colour table, though only the
      // first three masks are kept.
      if (!reader.Read(maskBytes, n)) return {};
      for (int i = 0; i < 3; ++i) masks[i] = platform::LoadU32(maskBytes + 4 * i);
    } else {
      for (int i = 0; i < 3; ++i) masks[i] = platform::LoadU32(header + 40 + 4 * i);
    }
  }

  const DWORD colors = NumColors(f);
  const std::size_t rowBytes = RowBytes(f);
  const std::uint64_t rows = static_cast<std::uint64_t>(f.height < 0 ? -f.height : f.height);
  std::uint64_t bitsSize = 0;
  if (Compressed(f.compression)) {
    bitsSize = f.sizeImage;
    // Run-length data has no size that follows from its dimensions, so the header must state one.
    if (bitsSize == 0) return {};
  } else {
    bitsSize = static_cast<std::uint64_t>(rowBytes) * rows;
  }
  const std::uint64_t paletteBytes = static_cast<std::uint64_t>(colors) * 4;
  // Rejects an oversized claim before the block is reserved. Any gap before the bits isn't
  // included here; Skip lowers the remainder and Append tests it again.
  if (const auto left = reader.Remaining(); left && paletteBytes + bitsSize > *left) return {};

  const std::size_t maskArea = bitfields ? 12 : 0;
  DibBlock block;
  // For a stream the pixel size is still an unproven claim, so it is left out of the reservation.
  block.reserve(kInfoHeaderSize + maskArea + static_cast<std::size_t>(paletteBytes) +
                (reader.Remaining() ? static_cast<std::size_t>(bitsSize) : 0));
  block.resize(kInfoHeaderSize + maskArea);
  std::memcpy(block.data(), header, kInfoHeaderSize);
  if (!reader.Append(block, static_cast<std::size_t>(paletteBytes))) return {};

  if (bitsFileOffset != 0) {
    const std::uint64_t here = reader.Consumed();
    // The offset counts from the file header, as Consumed does. After a 14-byte and a 40-byte
    // header with no table, 54 bytes are consumed: an offset of 70 skips 16, and 50 is refused.
    if (bitsFileOffset < here || !reader.Skip(bitsFileOffset - here)) return {};
  }
  if (!reader.Append(block, static_cast<std::size_t>(bitsSize))) return {};

  // The normalised header: 40 bytes, masks (as BI_BITFIELDS) right behind it, the colour count
  // and the image size filled in.
  BYTE* h = block.data();
  platform::StoreU32(h, kInfoHeaderSize);
  platform::StoreU16(h + 12, 1);
  if (bitfields) {
    // The alpha form is relabelled because its fourth mask was dropped; the old value would make
    // TrailingMaskBytes expect 16 bytes instead of 12.
    platform::StoreU32(h + 16, kDibBitfields);
    for (int i = 0; i < 3; ++i) platform::StoreU32(h + kInfoHeaderSize + 4 * i, masks[i]);
  }
  // The cast loses nothing: uncompressed bits reach at most 65536 * 16384 bytes, and a compressed
  // size came from a 32-bit field.
  platform::StoreU32(h + 20, static_cast<DWORD>(bitsSize));
  platform::StoreU32(h + 32, colors);
  return block;
}

DibBlock LoadDibFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  DibBlock block = ReadDibFile(fd);
  ::close(fd);
  // The descriptor is closed whether or not reading succeeded; an empty block carries the failure.
  return block;
}

const BYTE* DibBits(std::span<const BYTE> dib) {
  const std::optional<HeaderFields> f = ReadHeaderFields(dib);
  if (!f) return nullptr;
  const std::size_t offset = BitsOffset(*f);
  // Only the start of the bits is checked. An offset equal to the block size gives a non-null
  // pointer with no bytes behind it.
  return offset <= dib.size() ? dib.data() + offset : nullptr;
}

int DibWidth(std::span<const BYTE> dib) {
  const std::optional<HeaderFields> f = ReadHeaderFields(dib);
  // The width is reported as stored, so an unchecked block can yield a zero or negative value.
  return f ? static_cast<int>(f->width) : 0;
}

int DibHeight(std::span<const BYTE> dib) {
  const std::optional<HeaderFields> f = ReadHeaderFields(dib);
  if (!f) return 0;
  const std::int64_t h = f->height < 0 ? -f->height : f->height;
  // A stored height of -2147483648 has a magnitude one above INT_MAX, hence the clamp.
  return h > INT_MAX ? INT_MAX : static_cast<int>(h);
}

bool DibTopDown(std::span<const BYTE> dib) {
  const std::optional<HeaderFields> f = ReadHeaderFields(dib);
  return f && f->height < 0;
}

DWORD DibNumColors(std::span<const BYTE> dib) {
  const std::optional<HeaderFields> f = ReadHeaderFields(dib);
  return f ? NumColors(*f) : 0;
}

DWORD DibPaletteSize(std::span<const BYTE> dib) {
  const std::optional<HeaderFields> f = ReadHeaderFields(dib);
  if (!f) return 0;
  const std::uint64_t bytes = static_cast<std::uint64_t>(NumColors(*f)) * (f->headerSize == kCoreHeaderSize ? 3 : 4);
  // 0x40000000 entries of 4 bytes would wrap to 0 in 32 bits; the clamp reports the largest value
  // instead.
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(bytes);
}

std::optional<DibLayout> DescribeDib(std::span<const BYTE> dib) {
  const std::optional<HeaderFields> fields = ReadHeaderFields(dib);
  if (!fields || !FieldsInRange(*fields)) return std::nullopt;
  const HeaderFields& f = *fields;
  DibLayout layout;
  layout.headerSize = f.headerSize;
  layout.width = static_cast<int>(f.width);
  layout.height = static_cast<int>(f.height < 0 ? -f.height : f.height);
  layout.topDown = f.height < 0;
  layout.bitCount = f.bitCount;
  // Callers see one masked format, while the offsets below still use the original compression and
  // so step over all 16 mask bytes of the alpha form.
  layout.compression = f.compression == kDibAlphaBitfields ? kDibBitfields : f.compression;
  layout.colors = NumColors(f);
  layout.paletteEntryBytes = f.headerSize == kCoreHeaderSize ? 3 : 4;
  layout.paletteOffset = static_cast<std::size_t>(f.headerSize) + TrailingMaskBytes(f);
  layout.bitsOffset = BitsOffset(f);
  // Must come before the subtraction, which would wrap for a block shorter than its offset.
  if (layout.bitsOffset > dib.size()) return std::nullopt;
  layout.bitsBytes = dib.size() - layout.bitsOffset;
  layout.rowBytes = RowBytes(f);
  if (Compressed(f.compression)) {
    if (layout.bitsBytes == 0) return std::nullopt;
  } else if (static_cast<std::uint64_t>(layout.rowBytes) * layout.height > layout.bitsBytes) {
    return std::nullopt;
  }
  if (layout.compression == kDibBitfields) {
    // Masks behind a 40-byte header, or inside a longer one (same offset either way).
    if (dib.size() < static_cast<std::size_t>(kInfoHeaderSize) + 12) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
      layout.masks[i] = platform::LoadU32(dib.data() + kInfoHeaderSize + 4 * i);
      // Channel scales a component by one shift and one maximum, which works only for an unbroken
      // run of bits.
      if (!ContiguousMask(layout.masks[i])) return std::nullopt;
    }
  } else if (f.bitCount == 16) {
    // Without explicit masks, 16-bit pixels hold five bits per colour, with red highest and the
    // top bit unused.
    layout.masks[0] = 0x7C00;
    layout.masks[1] = 0x03E0;
    layout.masks[2] = 0x001F;
  } else if (f.bitCount == 32) {
    layout.masks[0] = 0xFF0000;
    layout.masks[1] = 0xFF00;
    layout.masks[2] = 0xFF;
  }
  return layout;
}

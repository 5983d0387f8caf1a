#include "platform/imaging/JpegHuffman.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "platform/imaging/JpegPrimitives.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

// Largest output of one block: 64 codes of at most 16 + 11 bits, every byte possibly stuffed,
// plus the 8 bytes a pending word may add.
constexpr int kMaxBlockBytes = (64 * 27 / 8 + 1) * 2 + 16;

// Writes 64-bit words of code bits; the caller guarantees room for the bytes.
struct BitWriter {
  std::uint8_t* out;
  std::uint64_t bits;
  int freeBits;

  void EmitWord(std::uint64_t word) {
    // Fast path: no 0xFF byte, so no stuffing; the word goes out big-endian in one store.
    const std::uint64_t inverted = ~word;
    const bool hasFF = ((inverted - 0x0101010101010101ull) & word & 0x8080808080808080ull) != 0;
    if (!hasFF) {
      const std::uint64_t bigEndian = std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
      std::memcpy(out, &bigEndian, 8);
      out += 8;
      return;
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
      const auto byte = static_cast<std::uint8_t>(word >> shift);
      *out++ = byte;
      if (byte == 0xFF) *out++ = 0x00;
    }
  }

  // n is 1..32 bits, code right-aligned.
  void Put(std::uint32_t code, int n) {
    if (n < freeBits) {
      bits = (bits << n) | code;
      freeBits -= n;
      return;
    }
    const int over = n - freeBits;
    EmitWord((bits << freeBits) | (static_cast<std::uint64_t>(code) >> over));
    bits = code & ((1ull << over) - 1);
    freeBits = 64 - over;
  }
};

// Bit mask of the non-zero coefficients (bit k for zig-zag position k).
std::uint64_t NonZeroMask(const std::int16_t zz[64]) {
#if defined(__SSE2__)
  std::uint64_t mask = 0;
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < 64; k += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + k + 8));
    const __m128i isZero = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<std::uint64_t>(~_mm_movemask_epi8(isZero) & 0xFFFF) << k;
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int k = 0; k < 64; ++k) mask |= static_cast<std::uint64_t>(zz[k] != 0) << k;
  return mask;
#endif
}

// Magnitude category and the bits that follow the code (JPEG's one's-complement form), without
// branches: the signs of the coefficients are unpredictable.
struct Magnitude {
  int size;
  std::uint32_t bits;
};
inline Magnitude MagnitudeOf(int v) {
  const int sign = v >> 31;  // 0 or -1
  const auto absolute = static_cast<unsigned>((v ^ sign) - sign);
  const int size = static_cast<int>(std::bit_width(absolute));
  return {size, static_cast<std::uint32_t>(v + sign) & ((1u << size) - 1)};
}

// The zig-zag reorder with every index a constant.
template <std::size_t... K>
inline void ZigZag(const std::int16_t* natural, std::int16_t* zz, std::index_sequence<K...>) {
  ((zz[K] = natural[kJpegNaturalOrder[K]]), ...);
}

// kChecked: the tables may lack symbols, so every code is looked up with a check. Without it the
// tables are known to hold every symbol a baseline block can need.
template <bool kChecked>
JpegHuffmanResult EncodeBlock(const std::int16_t coefficients[64], BitWriter& writer, std::int16_t& lastDc,
                              const JpegHuffmanEncoderSpec& dc, const JpegHuffmanEncoderSpec& ac) {
  alignas(16) std::int16_t zz[64];
  ZigZag(coefficients, zz, std::make_index_sequence<64>{});
  BitWriter w = writer;  // in registers for the block

  const int diff = std::min(std::max(zz[0] - lastDc, -2047), 2047);
  lastDc = static_cast<std::int16_t>(lastDc + diff);
  const Magnitude dcm = MagnitudeOf(diff);
  const std::uint32_t dcEntry = dc.Entry(dcm.size);
  if (kChecked && dcEntry == 0) return JpegHuffmanResult::kMissingCode;
  // Code and magnitude together: at most 16 + 11 bits.
  w.Put(((dcEntry >> 8) << dcm.size) | dcm.bits, static_cast<int>(dcEntry & 0xFF) + dcm.size);

  std::uint64_t pending = NonZeroMask(zz) & ~1ull;
  int last = 0;
  while (pending != 0) {
    const int k = std::countr_zero(pending);
    pending &= pending - 1;
    int run = k - last - 1;
    last = k;
    if (run >= 16) {
      const std::uint32_t zrl = ac.Entry(0xF0);
      if (kChecked && zrl == 0) return JpegHuffmanResult::kMissingCode;
      do {
        w.Put(zrl >> 8, static_cast<int>(zrl & 0xFF));
        run -= 16;
      } while (run >= 16);
    }
    const Magnitude m = MagnitudeOf(std::min(std::max(static_cast<int>(zz[k]), -1023), 1023));
    const std::uint32_t entry = ac.Entry((run << 4) | m.size);
    if (kChecked && entry == 0) return JpegHuffmanResult::kMissingCode;
    w.Put(((entry >> 8) << m.size) | m.bits, static_cast<int>(entry & 0xFF) + m.size);
  }
  if (last != 63) {
    const std::uint32_t eob = ac.Entry(0x00);
    if (kChecked && eob == 0) return JpegHuffmanResult::kMissingCode;
    w.Put(eob >> 8, static_cast<int>(eob & 0xFF));
  }
  writer = w;
  return JpegHuffmanResult::kOk;
}

JpegHuffmanResult EncodeBlockWith(const std::int16_t coefficients[64], BitWriter& w, std::int16_t& lastDc,
                                  const JpegHuffmanEncoderSpec& dc, const JpegHuffmanEncoderSpec& ac) {
  if (dc.CoversDc() && ac.CoversAc()) return EncodeBlock<false>(coefficients, w, lastDc, dc, ac);
  return EncodeBlock<true>(coefficients, w, lastDc, dc, ac);
}

}  // namespace

bool JpegHuffmanEncoderSpec::Init(const std::uint8_t bits[16], const std::uint8_t* values, int valueCount) {
  m_valid = m_coversDc = m_coversAc = false;
  std::fill(std::begin(m_entry), std::end(m_entry), 0u);
  int total = 0;
  for (int i = 0; i < 16; ++i) total += bits[i];
  if (total > 256 || total != valueCount || (total > 0 && values == nullptr)) return false;

  // Canonical codes (T.81 Annex C): consecutive within a length, doubled at each longer length.
  std::uint32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < bits[length - 1]; ++i, ++index) {
      const std::uint8_t symbol = values[index];
      if (m_entry[symbol] != 0) return false;  // the same symbol twice
      m_entry[symbol] = (code++ << 8) | static_cast<std::uint32_t>(length);
    }
    // The all-ones code of a length is reserved; more codes than that is not a prefix code.
    if (code >= (1u << length)) return false;
    code <<= 1;
  }
  m_coversDc = true;
  for (int size = 0; size <= 11; ++size) m_coversDc = m_coversDc && m_entry[size] != 0;
  m_coversAc = m_entry[0x00] != 0 && m_entry[0xF0] != 0;
  for (int run = 0; run < 16; ++run)
    for (int size = 1; size <= 10; ++size) m_coversAc = m_coversAc && m_entry[(run << 4) | size] != 0;
  m_valid = true;
  return true;
}

JpegHuffmanResult EncodeHuffman8x8Jpeg(const std::int16_t coefficients[64], std::uint8_t* dst, int capacity,
                                       int& position, std::int16_t& lastDc, const JpegHuffmanEncoderSpec& dc,
                                       const JpegHuffmanEncoderSpec& ac, JpegHuffmanState& state) {
  if (!dc.Valid() || !ac.Valid()) return JpegHuffmanResult::kMissingCode;
  if (position < 0 || position > capacity) return JpegHuffmanResult::kBufferFull;
  const int room = capacity - position;
  if (room >= kMaxBlockBytes) {
    BitWriter w{dst + position, state.bits, state.freeBits};
    const JpegHuffmanResult result = EncodeBlockWith(coefficients, w, lastDc, dc, ac);
    position = static_cast<int>(w.out - dst);
    state = {w.bits, w.freeBits};
    return result;
  }
  // Near the end of the buffer: code into scratch space and copy what fits.
  std::uint8_t scratch[kMaxBlockBytes];
  BitWriter w{scratch, state.bits, state.freeBits};
  const JpegHuffmanResult result = EncodeBlockWith(coefficients, w, lastDc, dc, ac);
  const int produced = static_cast<int>(w.out - scratch);
  if (result != JpegHuffmanResult::kOk) return result;
  if (produced > room) return JpegHuffmanResult::kBufferFull;
  std::memcpy(dst + position, scratch, static_cast<std::size_t>(produced));
  position += produced;
  state = {w.bits, w.freeBits};
  return JpegHuffmanResult::kOk;
}

JpegHuffmanResult FlushHuffmanJpeg(std::uint8_t* dst, int capacity, int& position, JpegHuffmanState& state) {
  if (position < 0 || position > capacity) return JpegHuffmanResult::kBufferFull;
  std::uint8_t scratch[32];
  BitWriter w{scratch, state.bits, state.freeBits};
  const int pendingBits = 64 - w.freeBits;
  const int pad = (8 - pendingBits % 8) % 8;
  if (pad != 0) w.Put((1u << pad) - 1, pad);
  for (int left = 64 - w.freeBits; left > 0; left -= 8) {
    const auto byte = static_cast<std::uint8_t>(w.bits >> (left - 8));
    *w.out++ = byte;
    if (byte == 0xFF) *w.out++ = 0x00;
  }
  const int produced = static_cast<int>(w.out - scratch);
  if (produced > capacity - position) return JpegHuffmanResult::kBufferFull;
  std::memcpy(dst + position, scratch, static_cast<std::size_t>(produced));
  position += produced;
  state = {};
  return JpegHuffmanResult::kOk;
}

}  // namespace platform

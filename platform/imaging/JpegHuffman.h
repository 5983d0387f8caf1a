#pragma once
// Huffman coding of baseline JPEG: the code table built from a DHT's counts and values, the
// bit state of one entropy-coded segment, and the coding of one 8 x 8 block of quantised
// coefficients into a caller's output buffer with 0xFF byte stuffing.

#include <cstdint>

namespace platform {

// The encoder's form of one Huffman table: code and length per symbol.
class JpegHuffmanEncoderSpec {
 public:
  // Builds the codes of a table given as 16 code-length counts (bits[i] codes of length i + 1)
  // and the symbols in code order. False (the table stays unusable) when the counts exceed 256
  // symbols, do not match valueCount, or describe no valid prefix code.
  bool Init(const std::uint8_t bits[16], const std::uint8_t* values, int valueCount);
  bool Valid() const { return m_valid; }
  // Length of the symbol's code; 0 when the table has no code for it.
  int Length(int symbol) const { return static_cast<int>(m_entry[symbol & 0xFF] & 0xFF); }
  std::uint32_t Code(int symbol) const { return m_entry[symbol & 0xFF] >> 8; }
  // Code << 8 | length, 0 when absent.
  std::uint32_t Entry(int symbol) const { return m_entry[symbol & 0xFF]; }
  // Whether the table has a code for every DC category 0..11, or for every AC symbol of a
  // baseline block (EOB, ZRL, runs 0..15 with sizes 1..10).
  bool CoversDc() const { return m_coversDc; }
  bool CoversAc() const { return m_coversAc; }

 private:
  std::uint32_t m_entry[256] = {};
  bool m_valid = false;
  bool m_coversDc = false;
  bool m_coversAc = false;
};

// Bits not yet written of one entropy-coded segment.
struct JpegHuffmanState {
  std::uint64_t bits = 0;  // pending bits, right-aligned
  int freeBits = 64;       // 64 - number of pending bits
};

// Results of the block coder.
enum class JpegHuffmanResult { kOk, kBufferFull, kMissingCode };

// Codes one block: coefficients in natural order (as DctQuantFwd8x8LsJpeg gives them), the DC
// as the difference to lastDc (then updated), the AC as run/size symbols with ZRL and EOB.
// Bytes go to dst[position..capacity); position advances. kBufferFull when the block's bytes do
// not fit (nothing is written past capacity; the segment is then unusable);
// kMissingCode when a table lacks a symbol the block needs. AC values are limited to
// -1023..1023 and DC differences to -2047..2047, the baseline ranges.
JpegHuffmanResult EncodeHuffman8x8Jpeg(const std::int16_t coefficients[64], std::uint8_t* dst, int capacity,
                                       int& position, std::int16_t& lastDc, const JpegHuffmanEncoderSpec& dc,
                                       const JpegHuffmanEncoderSpec& ac, JpegHuffmanState& state);

// Writes the pending bits, padded with 1 bits to a whole byte (with stuffing), and empties the
// state. kBufferFull when the bytes do not fit.
JpegHuffmanResult FlushHuffmanJpeg(std::uint8_t* dst, int capacity, int& position, JpegHuffmanState& state);

}  // namespace platform

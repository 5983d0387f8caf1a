/*
 * Compresses an interleaved RGB or CMYK picture into a baseline JPEG in a caller's buffer, and
 * writes an RGB image to a file that way. SetSource comes first, then SetParams; Encode checks the
 * combination, rebuilds the tables, writes the headers and codes one MCU row at a time. A row is
 * colour converted into one plane per component, padded, downsampled where needed, then
 * transformed and Huffman coded. All output advances the shared m_position, and a full buffer is
 * reported apart from other failures so that WriteJpegFile can retry with a larger one.
 */
#include "motiondetect/JpegEncoder.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "motiondetect/FileReplace.h"

namespace {

// Typical tables of T.81 Annex K: K.1 (luminance) and K.2 (chrominance), natural order.
constexpr std::uint8_t kLumaQuant[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::uint8_t kChromaQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// K.3 to K.6.
constexpr std::uint8_t kDcLumaCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The counts of a table must add up to the number of values passed with it: here 3 + 9 * 1 = 12.
constexpr std::uint8_t kDcChromaCounts[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kAcLumaCounts[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::uint8_t kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::uint8_t kAcChromaCounts[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::uint8_t kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr int kMaxSide = 65535;  // SOF0 stores 16-bit sizes

// Bounded big-endian segment writer over the output buffer.
class Segment {
 public:
  // The position is the encoder's own, held by reference, so headers, entropy-coded data and the
  // end marker append to one stream. Callers ask Fits for the whole segment before writing it.
  Segment(std::uint8_t* out, int& position) : m_out(out), m_position(position) {}
  void Byte(int v) { m_out[m_position++] = static_cast<std::uint8_t>(v); }
  // A height of 480 (0x01E0) goes out as 0x01, 0xE0.
  void Word(int v) {
    Byte(v >> 8);
    Byte(v & 0xFF);
  }
  void Bytes(const void* data, int n) {
    std::memcpy(m_out + m_position, data, static_cast<std::size_t>(n));
    m_position += n;
  }

 private:
  std::uint8_t* m_out;
  int& m_position;
};

// snprintf cuts the text at 159 characters, so the segment length derived from it is at most 162.
std::string CommentText() {
  const platform::JpegPrimitivesVersion v = platform::GetJpegPrimitivesVersion();
  char text[160];
  std::snprintf(text, sizeof text, "JPEG encoder based on ippJP [%d.%d.%d] - %s", v.major, v.minor, v.build,
                v.buildDate);
  return text;
}

}  // namespace

// Reorders the base table to zigzag order, the order in which a DQT segment stores it. In that
// order entry 2 is natural position 8, so k = 2 picks 12 from kLumaQuant.
bool CJpegQuantTable::Init(int id, const std::uint8_t baseNatural[64], int quality) {
  m_id = id;
  m_precision = 0;
  for (int k = 0; k < 64; ++k) m_entries[k] = baseNatural[platform::kJpegNaturalOrder[k]];
  // The entries are adjusted for the quality in place before the forward table is derived from
  // them, so blocks are quantised with the same divisors that WriteHeaders declares to the
  // decoder.
  platform::QuantFwdRawTableInitJpeg(m_entries, quality);
  return platform::QuantFwdTableInitJpeg(m_entries, m_forward);
}

// Keeps its own copy of the counts and values because WriteHeaders later emits them; the code
// table is built from the same copy, so the codes used match the ones declared.
bool CJpegHuffmanTable::Init(int id, int tableClass, const std::uint8_t counts[16], const std::uint8_t* values,
                             int valueCount) {
  m_id = id;
  m_class = tableClass;
  std::copy(counts, counts + 16, m_counts);
  m_values.assign(values, values + valueCount);
  return m_spec.Init(m_counts, m_values.data(), valueCount);
}

// Keeps only the pointer, so the pixels must stay alive and unchanged until Encode returns.
// Nothing is checked here; Encode does that.
void CJpegEncoder::SetSource(const std::uint8_t* pixels, int width, int height, int channels, int rowStep,
                             int sourceColour) {
  m_pixels = pixels;
  m_width = width;
  m_height = height;
  m_channels = channels;
  m_rowStep = rowStep;
  m_sourceColour = sourceColour;
}

// Derives the MCU geometry from the source size, so it has to follow SetSource; WorstCaseSize
// depends on the result. Quality is clamped here, while sampling, colour and restart interval are
// stored as given and checked by Encode.
void CJpegEncoder::SetParams(int quality, int sampling, int jpegColour, int restartInterval) {
  m_quality = std::clamp(quality, 1, 100);
  m_sampling = sampling;
  m_jpegColour = jpegColour;
  m_restartInterval = restartInterval;
  m_components = jpegColour == kJpegGrey ? 1 : (jpegColour == kJpegCmyk || jpegColour == kJpegYcck) ? 4 : 3;
  // A single-component scan codes its blocks in raster order, so it keeps 1 x 1 sampling.
  const int effective = m_components == 1 ? kSampling444 : sampling;
  m_mcuWidth = effective != kSampling444 ? 16 : 8;
  m_mcuHeight = effective == kSampling420 ? 16 : 8;
  // Rounded up to whole MCUs: a 100 x 50 picture in 4:2:2 has 16 x 8 MCUs, 7 per row in 7 rows,
  // which leaves 12 columns and 6 rows to pad.
  m_mcusPerRow = m_width > 0 ? (m_width + m_mcuWidth - 1) / m_mcuWidth : 0;
  m_mcuRows = m_height > 0 ? (m_height + m_mcuHeight - 1) / m_mcuHeight : 0;
  m_paddedWidth = m_mcusPerRow * m_mcuWidth;
  m_padColumns = m_paddedWidth - std::max(m_width, 0);
  m_padRows = m_mcuRows * m_mcuHeight - std::max(m_height, 0);
  m_restartCountdown = m_restartInterval;
  m_restartIndex = 0;
}

std::size_t CJpegEncoder::WorstCaseSize() const {
  // Headers stay below 1 KiB; a block codes into at most 64 codes of 27 bits, every byte
  // possibly stuffed; a restart marker per MCU at most.
  const std::size_t mcus = static_cast<std::size_t>(std::max(m_mcusPerRow, 0)) * std::max(m_mcuRows, 0);
  // Components 0 and 3 fill the MCU with blocks, 1 and 2 have one block each.
  const std::size_t lumaBlocks = static_cast<std::size_t>(m_mcuWidth / 8) * (m_mcuHeight / 8);
  // With 4:2:0 sampling, three components give 4 + 2 = 6 blocks and four components 4 * 2 + 2 =
  // 10.
  const std::size_t blocksPerMcu =
      m_components == 1 ? 1 : lumaBlocks * (m_components == 4 ? 2 : 1) + 2;
  // A block takes 64 * 27 / 8 + 1 = 217 bytes, doubled to 434 for stuffing. A three-component
  // 4:2:2 MCU has 4 blocks, so it is counted as 4 * 434 + 8 = 1744 bytes.
  return 1024 + mcus * (blocksPerMcu * (64 * 27 / 8 + 1) * 2 + 8);
}

// Rebuilds the state that coding a picture changes, so each Encode starts fresh. The plane sizes
// come from the geometry, which SetParams must have set for the current source.
int CJpegEncoder::InitTables() {
  if (!m_quantTables[0].Init(0, kLumaQuant, m_quality) || !m_quantTables[1].Init(1, kChromaQuant, m_quality))
    return kFailed;
  // The order is fixed: DC tables at 0 and 1, AC tables at 2 and 3. EncodeMcuRows finds an AC
  // table by adding 2 to the selector.
  if (!m_huffmanTables[0].Init(0, 0, kDcLumaCounts, kDcValues, 12) ||
      !m_huffmanTables[1].Init(1, 0, kDcChromaCounts, kDcValues, 12) ||
      !m_huffmanTables[2].Init(0, 1, kAcLumaCounts, kAcLumaValues, 162) ||
      !m_huffmanTables[3].Init(1, 1, kAcChromaCounts, kAcChromaValues, 162))
    return kFailed;
  // Drops bits that an Encode stopped by a full buffer may have left pending; a retry would
  // otherwise begin with them.
  m_huffmanState = {};

  const int effective = m_components == 1 ? kSampling444 : m_sampling;
  m_componentRecords.assign(static_cast<std::size_t>(m_components), CJpegComponent{});
  for (int c = 0; c < m_components; ++c) {
    CJpegComponent& comp = m_componentRecords[static_cast<std::size_t>(c)];
    // Component 3, the K of CMYK and YCCK, is treated like component 0: full resolution and the
    // first set of tables.
    const bool luma = c == 0 || c == 3;
    comp.m_id = c;
    comp.m_h = luma && effective != kSampling444 ? 2 : 1;
    comp.m_v = luma && effective == kSampling420 ? 2 : 1;
    // The reduction mirrors the sampling factors: in 4:2:0 components 0 and 3 keep 2 x 2 blocks
    // per MCU, while 1 and 2 are halved both ways to a single block.
    comp.m_downH = !luma && effective != kSampling444 ? 2 : 1;
    comp.m_downV = !luma && effective == kSampling420 ? 2 : 1;
    comp.m_blocksPerMcu = comp.m_h * comp.m_v;
    comp.m_quantSelector = comp.m_dcSelector = comp.m_acSelector = luma ? 0 : 1;
    comp.m_lastDc = 0;
    // Holds a single MCU row at full resolution and is overwritten for each following row.
    comp.m_full.assign(static_cast<std::size_t>(m_paddedWidth) * m_mcuHeight, 0);
    comp.m_blockStep = m_paddedWidth / comp.m_downH;
    // Left empty for a component that is not reduced; EncodeMcuRows takes the empty buffer as the
    // sign to read m_full instead.
    if (comp.m_downH != 1 || comp.m_downV != 1)
      comp.m_blocks.assign(static_cast<std::size_t>(comp.m_blockStep) * (m_mcuHeight / comp.m_downV), 0);
  }
  return kOk;
}

// On entry size is the capacity of output, on success the number of bytes written. It is zeroed
// before the first check, so every failure leaves 0 and a caller must set it again before another
// try.
int CJpegEncoder::Encode(std::uint8_t* output, int& size) {
  const int capacity = size;
  size = 0;
  m_position = 0;
  if (output == nullptr || capacity < 0) return kFailed;
  const bool rgb = m_sourceColour == kSourceRgb && m_channels == 3;
  const bool cmyk = m_sourceColour == kSourceCmyk && m_channels == 4;
  if (!rgb && !cmyk) return kFailed;
  if (m_pixels == nullptr || m_width < 1 || m_height < 1 || m_width > kMaxSide || m_height > kMaxSide ||
      m_rowStep < m_width * m_channels)
    return kFailed;
  if (m_sampling < kSampling444 || m_sampling > kSampling420 || m_restartInterval < 0 || m_restartInterval > 0xFFFF)
    return kFailed;
  // The colour conversions the encoder has: RGB to YCbCr or grey, CMYK to CMYK or YCCK.
  const bool supported = rgb ? (m_jpegColour == kJpegYCbCr || m_jpegColour == kJpegGrey)
                             : (m_jpegColour == kJpegCmyk || m_jpegColour == kJpegYcck);
  if (!supported) return kBadColour;
  // Also rewinds the restart countdown and marker index, which an earlier Encode may have left in
  // mid-cycle.
  SetParams(m_quality, m_sampling, m_jpegColour, m_restartInterval);  // geometry for the current source

  if (const int r = InitTables(); r != kOk) return r;
  if (const int r = WriteHeaders(output, capacity); r != kOk) return r;
  if (const int r = EncodeMcuRows(output, capacity); r != kOk) return r;
  if (!Fits(capacity, 2)) return kBufferTooSmall;
  Segment eoi(output, m_position);
  eoi.Word(0xFFD9);
  size = m_position;
  return kOk;
}

// Each segment asks Fits for its full size before its first byte. A length field counts itself but
// not the two marker bytes, so it is 2 less than the size asked for: 67 against 69 for a
// quantisation table.
int CJpegEncoder::WriteHeaders(std::uint8_t* out, int capacity) {
  Segment s(out, m_position);
  if (!Fits(capacity, 2)) return kBufferTooSmall;
  s.Word(0xFFD8);  // SOI

  // Three components get a JFIF segment and four get an APP14 segment; grey gets neither.
  if (m_components == 3) {
    static constexpr std::uint8_t kApp0[] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x02,
                                             0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
    if (!Fits(capacity, sizeof kApp0)) return kBufferTooSmall;
    s.Bytes(kApp0, sizeof kApp0);
  } else if (m_components == 4) {
    // Tells a decoder whether the four components are YCCK (2) or plain CMYK (0); without it the
    // two could not be told apart.
    const int transform = m_jpegColour == kJpegYcck ? 2 : 0;
    const std::uint8_t app14[] = {0xFF, 0xEE, 0x00, 0x0E, 'A',  'd',  'o',  'b',
                                  'e',  0x00, 0x64, 0x00, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(transform)};
    if (!Fits(capacity, sizeof app14)) return kBufferTooSmall;
    s.Bytes(app14, sizeof app14);
  }

  const std::string comment = CommentText();
  const int commentLength = static_cast<int>(comment.size()) + 3;  // length field and the closing zero
  if (!Fits(capacity, 2 + commentLength)) return kBufferTooSmall;
  s.Word(0xFFFE);
  s.Word(commentLength);
  s.Bytes(comment.data(), static_cast<int>(comment.size()));
  s.Byte(0);

  // Both quantisation tables, and later all four Huffman tables, are written even for grey, whose
  // one component selects only number 0.
  for (const CJpegQuantTable& q : m_quantTables) {
    if (!Fits(capacity, 69)) return kBufferTooSmall;
    s.Word(0xFFDB);
    s.Word(0x43);
    // Precision 0 means 8-bit entries, which is why 64 bytes follow.
    s.Byte((q.m_precision << 4) | q.m_id);
    s.Bytes(q.m_entries, 64);
  }

  if (!Fits(capacity, 10 + 3 * m_components)) return kBufferTooSmall;
  s.Word(0xFFC0);
  s.Word(8 + 3 * m_components);
  s.Byte(8);
  // The frame header stores the height before the width.
  s.Word(m_height);
  s.Word(m_width);
  s.Byte(m_components);
  for (const CJpegComponent& c : m_componentRecords) {
    s.Byte(c.m_id);
    // In 4:2:2 this is 0x21 for component 0 and 0x11 for components 1 and 2.
    s.Byte((c.m_h << 4) | c.m_v);
    s.Byte(c.m_quantSelector);
  }

  for (const CJpegHuffmanTable& h : m_huffmanTables) {
    const int values = static_cast<int>(h.m_values.size());
    if (!Fits(capacity, 21 + values)) return kBufferTooSmall;
    s.Word(0xFFC4);
    s.Word(19 + values);
    // The table class is in the high half: the AC chrominance table, class 1 and id 1, gives 0x11.
    s.Byte((h.m_class << 4) | h.m_id);
    s.Bytes(h.m_counts, 16);
    s.Bytes(h.m_values.data(), values);
  }

  // An interval of 0 declares nothing here, and EncodeMcuRows then emits no restart markers.
  if (m_restartInterval != 0) {
    if (!Fits(capacity, 6)) return kBufferTooSmall;
    s.Word(0xFFDD);
    s.Word(4);
    s.Word(m_restartInterval);
  }

  if (!Fits(capacity, 8 + 2 * m_components)) return kBufferTooSmall;
  s.Word(0xFFDA);
  s.Word(6 + 2 * m_components);
  s.Byte(m_components);
  for (const CJpegComponent& c : m_componentRecords) {
    s.Byte(c.m_id);
    s.Byte((c.m_dcSelector << 4) | c.m_acSelector);
  }
  // Coefficients 0 to 63 at full precision: the single scan carries everything.
  s.Byte(0x00);
  s.Byte(0x3F);
  s.Byte(0x00);
  return kOk;
}

// Fills the m_full planes with the real pixels of one MCU row and records how many rows there
// were; PrepareMcuRow needs that count to pad the rest.
int CJpegEncoder::ConvertMcuRow(int mcuRow) {
  const int firstRow = mcuRow * m_mcuHeight;
  // With 50 rows and MCUs 8 high, MCU row 6 starts at row 48 and has only 2 real rows.
  m_rowsInMcuRow = std::min(m_mcuHeight, m_height - firstRow);
  const std::uint8_t* src = m_pixels + static_cast<std::ptrdiff_t>(firstRow) * m_rowStep;
  std::uint8_t* planes[4] = {};
  for (int c = 0; c < m_components; ++c) planes[c] = m_componentRecords[static_cast<std::size_t>(c)].m_full.data();
  if (m_sourceColour == kSourceRgb && m_jpegColour == kJpegYCbCr) {
    platform::RgbToYCbCrJpeg(src, m_rowStep, 3, planes, m_paddedWidth, m_width, m_rowsInMcuRow);
  } else if (m_sourceColour == kSourceRgb && m_jpegColour == kJpegGrey) {
    platform::RgbToYJpeg(src, m_rowStep, 3, planes[0], m_paddedWidth, m_width, m_rowsInMcuRow);
  } else if (m_sourceColour == kSourceCmyk && m_jpegColour == kJpegYcck) {
    platform::CmykToYcckJpeg(src, m_rowStep, planes, m_paddedWidth, m_width, m_rowsInMcuRow);
  } else if (m_sourceColour == kSourceCmyk && m_jpegColour == kJpegCmyk) {
    // Plain CMYK needs no colour arithmetic: the interleaved samples are just split into four
    // planes, values unchanged.
    for (int row = 0; row < m_rowsInMcuRow; ++row) {
      const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(row) * m_rowStep;
      for (int c = 0; c < 4; ++c)
        for (int x = 0; x < m_width; ++x) planes[c][static_cast<std::ptrdiff_t>(row) * m_paddedWidth + x] = s[4 * x + c];
    }
  } else {
    return kBadColour;
  }
  return kOk;
}

// Must follow ConvertMcuRow for the same row. Columns are padded before rows, so the row copied
// downwards already has its right edge filled, and the downsampling comes last because it reads
// the whole padded plane.
void CJpegEncoder::PrepareMcuRow(int mcuRow) {
  const bool lastRow = mcuRow == m_mcuRows - 1;
  for (CJpegComponent& comp : m_componentRecords) {
    std::uint8_t* full = comp.m_full.data();
    if (m_padColumns > 0) {
      for (int row = 0; row < m_rowsInMcuRow; ++row) {
        std::uint8_t* r = full + static_cast<std::ptrdiff_t>(row) * m_paddedWidth;
        // Repeating the last pixel avoids an artificial edge inside the block, which would cost
        // bits and disturb the visible pixels next to it.
        std::memset(r + m_width, r[m_width - 1], static_cast<std::size_t>(m_padColumns));
      }
    }
    if (lastRow) {
      const std::uint8_t* last = full + static_cast<std::ptrdiff_t>(m_rowsInMcuRow - 1) * m_paddedWidth;
      // With 2 real rows in an MCU 8 high, rows 2 to 7 become copies of row 1; a full last row
      // skips the loop.
      for (int row = m_rowsInMcuRow; row < m_mcuHeight; ++row)
        std::memcpy(full + static_cast<std::ptrdiff_t>(row) * m_paddedWidth, last, static_cast<std::size_t>(m_paddedWidth));
    }
    if (comp.m_downH == 2 && comp.m_downV == 1) {
      platform::SampleDownH2V1Jpeg(full, m_paddedWidth, m_paddedWidth, m_mcuHeight, comp.m_blocks.data(), comp.m_blockStep);
    } else if (comp.m_downH == 2 && comp.m_downV == 2) {
      platform::SampleDownH2V2Jpeg(full, m_paddedWidth, m_paddedWidth, m_mcuHeight, comp.m_blocks.data(), comp.m_blockStep);
    }
  }
}

// Codes the MCUs left to right, top to bottom, with each component's blocks in the order of the
// scan header. The Huffman state runs on across MCU rows, so bits are flushed only at restart
// markers and at the end.
int CJpegEncoder::EncodeMcuRows(std::uint8_t* out, int capacity) {
  alignas(16) std::int16_t coefficients[64];
  for (int mcuRow = 0; mcuRow < m_mcuRows; ++mcuRow) {
    if (const int r = ConvertMcuRow(mcuRow); r != kOk) return r;
    PrepareMcuRow(mcuRow);
    for (int mcu = 0; mcu < m_mcusPerRow; ++mcu) {
      if (m_restartInterval != 0) {
        // The countdown starts at the interval, so no marker precedes the first MCU: an interval
        // of 4 puts markers before MCUs 4, 8 and so on, counted through the whole picture, and
        // none after the last.
        if (m_restartCountdown == 0) {
          // A marker must begin on a byte boundary, so the pending bits are written out first.
          if (platform::FlushHuffmanJpeg(out, capacity, m_position, m_huffmanState) != platform::JpegHuffmanResult::kOk ||
              !Fits(capacity, 2))
            return kBufferTooSmall;
          out[m_position++] = 0xFF;
          // The markers cycle through 0xD0 to 0xD7, which lets a decoder notice a lost one.
          out[m_position++] = static_cast<std::uint8_t>(0xD0 + m_restartIndex);
          // A decoder resets its DC predictions at a restart marker, so the encoder has to do the
          // same or later blocks would decode with wrong brightness.
          for (CJpegComponent& comp : m_componentRecords) comp.m_lastDc = 0;
          m_restartCountdown = m_restartInterval;
          m_restartIndex = (m_restartIndex + 1) % 8;
        }
        --m_restartCountdown;
      }
      for (CJpegComponent& comp : m_componentRecords) {
        const std::uint8_t* plane = comp.m_blocks.empty() ? comp.m_full.data() : comp.m_blocks.data();
        const CJpegQuantTable& quant = m_quantTables[comp.m_quantSelector];
        const platform::JpegHuffmanEncoderSpec& dc = m_huffmanTables[comp.m_dcSelector].m_spec;
        const platform::JpegHuffmanEncoderSpec& ac = m_huffmanTables[2 + comp.m_acSelector].m_spec;
        for (int v = 0; v < comp.m_v; ++v) {
          for (int h = 0; h < comp.m_h; ++h) {
            // For component 0 in 4:2:0, MCU 3 with v = 1 and h = 1 starts 8 rows down at column 8
            // * (2 * 3 + 1) = 56.
            const std::uint8_t* block =
                plane + static_cast<std::ptrdiff_t>(8 * v) * comp.m_blockStep + 8 * (comp.m_h * mcu + h);
            platform::DctQuantFwd8x8LsJpeg(block, comp.m_blockStep, coefficients, quant.m_forward);
            // The DC value is coded as a difference from the component's previous block, so
            // m_lastDc must carry over between calls and stay separate for each component.
            const platform::JpegHuffmanResult r = platform::EncodeHuffman8x8Jpeg(
                coefficients, out, capacity, m_position, comp.m_lastDc, dc, ac, m_huffmanState);
            // Kept apart from kFailed because only this result is worth a retry with more room.
            if (r == platform::JpegHuffmanResult::kBufferFull) return kBufferTooSmall;
            if (r != platform::JpegHuffmanResult::kOk) return kFailed;
          }
        }
      }
    }
  }
  // Writes the bits still pending; the end marker that Encode adds next needs a byte boundary too.
  if (platform::FlushHuffmanJpeg(out, capacity, m_position, m_huffmanState) != platform::JpegHuffmanResult::kOk)
    return kBufferTooSmall;
  return kOk;
}

// Returns the size of the file written, or 0 on any failure. The three channels are taken to be in
// the order R, G, B.
int WriteJpegFile(const platform::Image& image, const std::string& path) {
  if (image.Empty() || image.Channels() != 3 || path.empty()) return 0;
  CJpegEncoder encoder;
  encoder.SetSource(image.Data(), image.Width(), image.Height(), 3, image.Stride(), CJpegEncoder::kSourceRgb);
  encoder.SetParams(50, CJpegEncoder::kSampling422, CJpegEncoder::kJpegYCbCr, 0);

  // Width x height bytes is ample at quality 50 for pictures, but not for the headers of a tiny
  // image or for noise: start there with room for the headers, and retry at the bound.
  const std::size_t first = static_cast<std::size_t>(image.Width()) * image.Height() + 4096;
  // A 640 x 480 image starts with 307200 + 4096 = 311296 bytes. An 8 x 8 image starts at its
  // bound, 1024 + 1744 = 2768, which is smaller than 64 + 4096, and so needs no retry.
  std::vector<std::uint8_t> buffer(std::min(first, encoder.WorstCaseSize()));
  int size = static_cast<int>(buffer.size());
  int result = encoder.Encode(buffer.data(), size);
  // Encode takes its capacity as an int, so the bound may not exceed INT_MAX.
  const std::size_t bound = std::min<std::size_t>(encoder.WorstCaseSize(), INT_MAX);
  if (result == CJpegEncoder::kBufferTooSmall && buffer.size() < bound) {
    buffer.resize(bound);
    // The failed attempt set size to 0; the new capacity has to be given before encoding starts
    // over from the first byte.
    size = static_cast<int>(buffer.size());
    result = encoder.Encode(buffer.data(), size);
  }
  if (result != CJpegEncoder::kOk) return 0;

  return WriteFileReplacing(path, buffer.data(), static_cast<std::size_t>(size)) ? size : 0;
}

#pragma once
// Baseline sequential JPEG (Huffman coding, 8-bit samples) written into a memory buffer one
// MCU row at a time, and WriteJpegFile, which stores an RGB image as a ".jpg" file. The
// detector writes each event's thumbnail sheet with it (quality 50, 4:2:2, YCbCr).
// An encoder object is used by one thread at a time; the source pixels must stay valid and
// unchanged during Encode.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"
#include "platform/imaging/JpegHuffman.h"
#include "platform/imaging/JpegPrimitives.h"

// One quantisation table: the entries in zig-zag order as the DQT segment carries them, and the
// forward table the DCT uses.
class CJpegQuantTable {
 public:
  // Scales a base table (natural order) for the quality and builds the forward table. False
  // when the forward table cannot be built.
  bool Init(int id, const std::uint8_t baseNatural[64], int quality);

  int m_id = 0;
  int m_precision = 0;  // 0: 8-bit entries
  std::uint8_t m_entries[64] = {};
  platform::JpegForwardQuantTable m_forward;
};

// One Huffman table: class 0 DC or 1 AC, the 16 code-length counts, the symbols, and the codes.
class CJpegHuffmanTable {
 public:
  bool Init(int id, int tableClass, const std::uint8_t counts[16], const std::uint8_t* values, int valueCount);

  int m_id = 0;
  int m_class = 0;
  std::uint8_t m_counts[16] = {};
  std::vector<std::uint8_t> m_values;
  platform::JpegHuffmanEncoderSpec m_spec;
};

// One colour component of the frame.
struct CJpegComponent {
  int m_id = 0;                     // its index: 0, 1, 2, 3
  int m_h = 1, m_v = 1;             // sampling factors
  int m_downH = 1, m_downV = 1;     // down-sampling factors
  int m_blocksPerMcu = 1;           // m_h * m_v
  int m_quantSelector = 0;
  int m_dcSelector = 0, m_acSelector = 0;
  std::int16_t m_lastDc = 0;        // the DC predictor
  std::vector<std::uint8_t> m_full;   // padded width x MCU height, converted samples
  std::vector<std::uint8_t> m_blocks; // the down-sampled block rows (unused without down-sampling)
  int m_blockStep = 0;              // row step of the block rows
};

class CJpegEncoder {
 public:
  // Source colour models.
  static constexpr int kSourceRgb = 2;   // 3 bytes a pixel, R first
  static constexpr int kSourceCmyk = 4;  // 4 bytes a pixel
  // Chroma sampling.
  static constexpr int kSampling444 = 0, kSampling422 = 1, kSampling420 = 2;
  // JPEG colour models.
  static constexpr int kJpegGrey = 1, kJpegYCbCr = 3, kJpegCmyk = 4, kJpegYcck = 5;
  // Encode results.
  static constexpr int kOk = 0, kBufferTooSmall = -1, kBadColour = -3, kFailed = -4;

  CJpegEncoder() = default;  // quality 100, everything else 0
  virtual ~CJpegEncoder() = default;

  // The pixels are not copied; they must outlive Encode.
  void SetSource(const std::uint8_t* pixels, int width, int height, int channels, int rowStep, int sourceColour);
  // quality 1..100 (clamped), sampling 0..2, JPEG colour 1, 3, 4 or 5, restart interval in MCUs
  // (0 none, at most 65535). Derives the MCU geometry.
  void SetParams(int quality, int sampling, int jpegColour, int restartInterval);

  // Encodes into output[0..size); size is the capacity on entry and the byte count of the file on
  // success (0 on failure). Results: kOk; kBufferTooSmall when a segment or the coded data does
  // not fit; kBadColour when the source and JPEG colour models do not go together (RGB to colour
  // 2 among them); kFailed for an invalid source or parameters, or a table that cannot be built.
  int Encode(std::uint8_t* output, int& size);

  // An output capacity that always suffices for the current source and parameters.
  std::size_t WorstCaseSize() const;

  int McusPerRow() const { return m_mcusPerRow; }
  int McuRows() const { return m_mcuRows; }
  int McuWidth() const { return m_mcuWidth; }
  int McuHeight() const { return m_mcuHeight; }
  int PadColumns() const { return m_padColumns; }
  int PadRows() const { return m_padRows; }

 private:
  int InitTables();
  int WriteHeaders(std::uint8_t* out, int capacity);
  int EncodeMcuRows(std::uint8_t* out, int capacity);
  int ConvertMcuRow(int mcuRow);
  void PrepareMcuRow(int mcuRow);
  bool Fits(int capacity, int bytes) const { return bytes <= capacity - m_position; }

  const std::uint8_t* m_pixels = nullptr;
  int m_width = 0, m_height = 0;
  int m_rowStep = 0;
  int m_channels = 0;
  int m_sourceColour = 0;
  int m_sampling = 0;
  int m_jpegColour = 0;
  int m_quality = 100;
  int m_restartInterval = 0;
  int m_mcusPerRow = 0, m_mcuRows = 0;
  int m_mcuWidth = 0, m_mcuHeight = 0;
  int m_components = 0;
  int m_paddedWidth = 0;
  int m_rowsInMcuRow = 0;
  int m_padColumns = 0, m_padRows = 0;
  int m_restartCountdown = 0, m_restartIndex = 0;
  int m_position = 0;
  platform::JpegHuffmanState m_huffmanState;
  CJpegQuantTable m_quantTables[2];
  CJpegHuffmanTable m_huffmanTables[4];  // DC 0, DC 1, AC 0, AC 1
  std::vector<CJpegComponent> m_componentRecords;
};

// Writes a 3-channel RGB image (top row first) as a baseline JPEG file of quality 50 with 4:2:2
// chroma: the number of bytes written, 0 on any failure (then no file is left behind). The file
// is created or replaced.
int WriteJpegFile(const platform::Image& image, const std::string& path);

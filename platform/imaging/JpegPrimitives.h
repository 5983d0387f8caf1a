#pragma once
// The pixel primitives of the baseline JPEG encoder: colour conversion into planes, 2:1
// down-sampling, quantisation tables and the forward DCT with level shift and quantisation.
// They work on caller-owned buffers with explicit row steps (bytes) and never allocate; the
// entropy coder is in JpegHuffman.h. All functions are thread-safe (no shared state).

#include <cstdint>

namespace platform {

// Version of these primitives, reported in the comment segment of the files the encoder writes.
struct JpegPrimitivesVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
  const char* buildDate = "";  // the compiler's build date, "Mmm dd yyyy"
};
JpegPrimitivesVersion GetJpegPrimitivesVersion();

// The zig-zag sequence: kJpegNaturalOrder[k] is the natural (row-major) index of the k-th
// coefficient in zig-zag order.
inline constexpr std::uint8_t kJpegNaturalOrder[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Packed RGB (R first, pixelBytes 3 or 4; a 4th byte is ignored) to the Y, Cb and Cr planes of
// JFIF (BT.601 full range), width x height pixels. dst[0..2] are the planes, each with row step
// dstStep. Width and height below 1 do nothing.
void RgbToYCbCrJpeg(const std::uint8_t* src, int srcStep, int pixelBytes, std::uint8_t* const dst[3], int dstStep,
                    int width, int height);

// Packed RGB (pixelBytes 3 or 4) to the JFIF luminance plane.
void RgbToYJpeg(const std::uint8_t* src, int srcStep, int pixelBytes, std::uint8_t* dst, int dstStep, int width,
                int height);

// Packed CMYK (4 bytes a pixel) to the Y, Cb, Cr and K planes of YCCK (Adobe transform 2): the
// colour of (255 - C, 255 - M, 255 - Y) converted as above, K copied.
void CmykToYcckJpeg(const std::uint8_t* src, int srcStep, std::uint8_t* const dst[4], int dstStep, int width,
                    int height);

// Horizontal 2:1 down-sampling: dst[x] = (src[2x] + src[2x + 1] + bias) >> 1 with the bias
// alternating 0, 1 along a row. srcWidth is even (odd widths drop the last sample); dst holds
// srcWidth / 2 samples a row, srcHeight rows.
void SampleDownH2V1Jpeg(const std::uint8_t* src, int srcStep, int srcWidth, int srcHeight, std::uint8_t* dst,
                        int dstStep);

// Horizontal and vertical 2:1 down-sampling: the mean of each 2 x 2 square with the bias
// alternating 1, 2 along a row. srcWidth and srcHeight are even; dst holds srcWidth / 2 x
// srcHeight / 2 samples.
void SampleDownH2V2Jpeg(const std::uint8_t* src, int srcStep, int srcWidth, int srcHeight, std::uint8_t* dst,
                        int dstStep);

// Scales a base quantisation table (64 entries, any order) for a quality of 1..100 (clamped):
// the scale is 5000 / quality below 50 and 200 - 2 * quality from 50 up, each entry becomes
// (entry * scale + 50) / 100, kept in 1..255. Quality 50 leaves the table as it is.
void QuantFwdRawTableInitJpeg(std::uint8_t table[64], int quality);

// The forward quantisation table of DctQuantFwd8x8LsJpeg, built from a quantisation table in
// zig-zag order (as a DQT segment holds it).
struct JpegForwardQuantTable {
  alignas(16) float scale[64] = {};  // natural order: 1 / (q * the DCT's own scaling)
};
// False (table untouched) when an entry is 0.
bool QuantFwdTableInitJpeg(const std::uint8_t zigzag[64], JpegForwardQuantTable& table);

// Forward DCT of the 8 x 8 samples at src (row step srcStep) after the level shift by -128,
// quantised with the table and rounded to the nearest integer: dst holds the 64 coefficients
// in natural order. The coefficients lie within -1024..1024 for any table.
void DctQuantFwd8x8LsJpeg(const std::uint8_t* src, int srcStep, std::int16_t dst[64],
                          const JpegForwardQuantTable& table);

}  // namespace platform

#pragma once
// Media types of the capture graph: what a stream carries (major type, subtype, sample size)
// and its format block, here the 88-byte video-info header that names the frame size and the
// frame time. Format blocks are bytes in the little-endian record layout, so a block read
// from anywhere is decoded with a size check and never cast.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/base/Win32.h"
#include "platform/video/VideoDevice.h"

// Major types and format types as four-character tags (they stand for the type GUIDs).
inline constexpr platform::DWORD kMediaTypeVideo = platform::FourCc('v', 'i', 'd', 's');
inline constexpr platform::DWORD kMediaTypeInterleaved = platform::FourCc('i', 'a', 'v', 's');
inline constexpr platform::DWORD kFormatVideoInfo = platform::FourCc('V', 'I', 'N', 'F');
// The subtype of the graph's frames: RGB24 rows top down, red first (platform::kPixelFormatRgb24).
inline constexpr platform::DWORD kMediaSubtypeRgb24 = platform::kPixelFormatRgb24;

struct MediaType {
  platform::DWORD majortype = 0;
  platform::DWORD subtype = 0;
  platform::BOOL bFixedSizeSamples = 0;
  platform::BOOL bTemporalCompression = 0;
  platform::DWORD lSampleSize = 0;
  platform::DWORD formattype = 0;
  std::vector<platform::BYTE> pbFormat;  // the format block; empty when there is none
};

// The 40-byte bitmap header inside the video-info header. A negative biHeight is a top-down
// frame.
struct BitmapInfoHeader {
  platform::DWORD biSize = 40;
  platform::LONG biWidth = 0;
  platform::LONG biHeight = 0;
  platform::WORD biPlanes = 1;
  platform::WORD biBitCount = 0;
  platform::DWORD biCompression = 0;
  platform::DWORD biSizeImage = 0;
  platform::LONG biXPelsPerMeter = 0;
  platform::LONG biYPelsPerMeter = 0;
  platform::DWORD biClrUsed = 0;
  platform::DWORD biClrImportant = 0;
};

// The video-info header: source and target rectangles (left, top, right, bottom), bit rates,
// the frame time in 100 ns units and the bitmap header. 88 bytes encoded:
//   0 rcSource (4 x i32), 16 rcTarget (4 x i32), 32 dwBitRate, 36 dwBitErrorRate,
//   40 AvgTimePerFrame (i64), 48 bmiHeader (40 bytes).
struct VideoInfoHeader {
  platform::LONG rcSource[4] = {0, 0, 0, 0};
  platform::LONG rcTarget[4] = {0, 0, 0, 0};
  platform::DWORD dwBitRate = 0;
  platform::DWORD dwBitErrorRate = 0;
  std::int64_t AvgTimePerFrame = 0;
  BitmapInfoHeader bmiHeader;
};
inline constexpr std::size_t kVideoInfoHeaderBytes = 88;
inline constexpr std::size_t kBitmapInfoHeaderBytes = 40;

std::vector<platform::BYTE> EncodeVideoInfoHeader(const VideoInfoHeader& header);
// None when the block is shorter than 88 bytes or its bitmap header's size is below 40.
std::optional<VideoInfoHeader> DecodeVideoInfoHeader(const std::vector<platform::BYTE>& block);

// A new media type, zero-initialised but for fixed-size samples and a sample size of 1.
std::unique_ptr<MediaType> CreateMediaType();
// Makes dst a copy of src, format block included. S_OK, or E_OUTOFMEMORY when the block
// cannot be copied (dst is then left without a block).
platform::HRESULT CopyMediaType(MediaType& dst, const MediaType& src);
// Frees the format block and clears the format type.
void FreeMediaType(MediaType& type);

// The media type of an RGB24 video stream: fixed-size samples of bytesPerLine x height bytes,
// a video-info block with biWidth = width, biHeight = -height (top down), 24 bits and that
// frame time.
MediaType MakeRgbVideoType(platform::LONG width, platform::LONG height, platform::DWORD bytesPerLine,
                           std::int64_t avgTimePerFrame);
// The video-info header of a media type whose format type is kFormatVideoInfo; none otherwise.
std::optional<VideoInfoHeader> VideoInfoOf(const MediaType& type);

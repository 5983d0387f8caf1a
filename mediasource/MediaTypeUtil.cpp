/*
 * Builds, copies and clears media types and converts their video-info block between a struct and
 * its 88 bytes. The Put and Get helpers move single numbers at fixed offsets, and the encoder and
 * decoder must use the same offsets. MakeRgbVideoType fills a header and encodes it into pbFormat;
 * VideoInfoOf goes the other way, checking the format type before it decodes. The formattype field
 * tells how pbFormat is to be read, so the two are cleared together.
 */
#include "mediasource/MediaTypeUtil.h"

#include <new>

using platform::BYTE;
using platform::DWORD;

namespace {

// Shifting puts the low byte first whatever the host's byte order: 640 (0x280) becomes 80 02 00
// 00. These helpers check no bounds, so the caller must make sure the bytes exist.
void Put32(std::vector<BYTE>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
}
void Put16(std::vector<BYTE>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<BYTE>(v);
  out[at + 1] = static_cast<BYTE>(v >> 8);
}
std::uint32_t Get32(const std::vector<BYTE>& in, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in[at + static_cast<std::size_t>(i)]) << (8 * i);
  return v;
}
std::uint16_t Get16(const std::vector<BYTE>& in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}

}  // namespace

std::vector<BYTE> EncodeVideoInfoHeader(const VideoInfoHeader& h) {
  std::vector<BYTE> out(kVideoInfoHeaderBytes, 0);
  for (int i = 0; i < 4; ++i) {
    Put32(out, 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(h.rcSource[i]));
    Put32(out, 16 + 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(h.rcTarget[i]));
  }
  Put32(out, 32, h.dwBitRate);
  Put32(out, 36, h.dwBitErrorRate);
  // The 64-bit frame time is split into a low half at 40 and a high half at 44;
  // DecodeVideoInfoHeader joins them in the same order.
  Put32(out, 40, static_cast<std::uint32_t>(static_cast<std::uint64_t>(h.AvgTimePerFrame)));
  Put32(out, 44, static_cast<std::uint32_t>(static_cast<std::uint64_t>(h.AvgTimePerFrame) >> 32));
  const BitmapInfoHeader& b = h.bmiHeader;
  Put32(out, 48, b.biSize);
  Put32(out, 52, static_cast<std::uint32_t>(b.biWidth));
  Put32(out, 56, static_cast<std::uint32_t>(b.biHeight));
  Put16(out, 60, b.biPlanes);
  Put16(out, 62, b.biBitCount);
  Put32(out, 64, b.biCompression);
  Put32(out, 68, b.biSizeImage);
  Put32(out, 72, static_cast<std::uint32_t>(b.biXPelsPerMeter));
  Put32(out, 76, static_cast<std::uint32_t>(b.biYPelsPerMeter));
  Put32(out, 80, b.biClrUsed);
  Put32(out, 84, b.biClrImportant);
  return out;
}

std::optional<VideoInfoHeader> DecodeVideoInfoHeader(const std::vector<BYTE>& in) {
  // This one check covers all reads below, the last of which takes bytes 84 to 87. Bytes after the
  // 88th are ignored.
  if (in.size() < kVideoInfoHeaderBytes) return std::nullopt;
  VideoInfoHeader h;
  for (int i = 0; i < 4; ++i) {
    h.rcSource[i] = static_cast<platform::LONG>(Get32(in, 4 * static_cast<std::size_t>(i)));
    h.rcTarget[i] = static_cast<platform::LONG>(Get32(in, 16 + 4 * static_cast<std::size_t>(i)));
  }
  h.dwBitRate = Get32(in, 32);
  h.dwBitErrorRate = Get32(in, 36);
  h.AvgTimePerFrame = static_cast<std::int64_t>(Get32(in, 40) | (static_cast<std::uint64_t>(Get32(in, 44)) << 32));
  BitmapInfoHeader& b = h.bmiHeader;
  b.biSize = Get32(in, 48);
  if (b.biSize < kBitmapInfoHeaderBytes) return std::nullopt;
  b.biWidth = static_cast<platform::LONG>(Get32(in, 52));
  b.biHeight = static_cast<platform::LONG>(Get32(in, 56));
  b.biPlanes = Get16(in, 60);
  b.biBitCount = Get16(in, 62);
  b.biCompression = Get32(in, 64);
  b.biSizeImage = Get32(in, 68);
  b.biXPelsPerMeter = static_cast<platform::LONG>(Get32(in, 72));
  b.biYPelsPerMeter = static_cast<platform::LONG>(Get32(in, 76));
  b.biClrUsed = Get32(in, 80);
  b.biClrImportant = Get32(in, 84);
  return h;
}

std::unique_ptr<MediaType> CreateMediaType() {
  auto type = std::make_unique<MediaType>();
  type->bFixedSizeSamples = 1;
  type->lSampleSize = 1;
  return type;
}

platform::HRESULT CopyMediaType(MediaType& dst, const MediaType& src) {
  if (&dst == &src) return platform::S_OK;
  dst.majortype = src.majortype;
  dst.subtype = src.subtype;
  dst.bFixedSizeSamples = src.bFixedSizeSamples;
  dst.bTemporalCompression = src.bTemporalCompression;
  dst.lSampleSize = src.lSampleSize;
  dst.formattype = src.formattype;
  // Only the block's copy allocates memory. If that fails, formattype is cleared too, so
  // VideoInfoOf does not try to decode a missing block; the other fields already hold the values
  // of src.
  try {
    dst.pbFormat = src.pbFormat;
  } catch (const std::bad_alloc&) {
    dst.pbFormat.clear();
    dst.formattype = 0;
    return platform::E_OUTOFMEMORY;
  }
  return platform::S_OK;
}

void FreeMediaType(MediaType& type) {
  // Swapping with an empty vector gives the memory back, whereas clear() may keep the capacity.
  std::vector<BYTE>().swap(type.pbFormat);
  type.formattype = 0;
}

MediaType MakeRgbVideoType(platform::LONG width, platform::LONG height, DWORD bytesPerLine,
                           std::int64_t avgTimePerFrame) {
  MediaType type;
  type.majortype = kMediaTypeVideo;
  type.subtype = kMediaSubtypeRgb24;
  type.bFixedSizeSamples = 1;
  // The product is formed in 64 bits and then cut to 32, so height must be positive and the frame
  // smaller than 4 GiB. With 1920 bytes per line and 480 lines the sample size is 921600 and
  // biHeight below is -480.
  type.lSampleSize = static_cast<DWORD>(static_cast<std::uint64_t>(bytesPerLine) * static_cast<std::uint32_t>(height));
  type.formattype = kFormatVideoInfo;
  // biSize 40 and one plane come from the struct's defaults; the rectangles and bit rates stay
  // zero.
  VideoInfoHeader info;
  info.AvgTimePerFrame = avgTimePerFrame;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biSizeImage = type.lSampleSize;
  type.pbFormat = EncodeVideoInfoHeader(info);
  return type;
}

std::optional<VideoInfoHeader> VideoInfoOf(const MediaType& type) {
  if (type.formattype != kFormatVideoInfo) return std::nullopt;
  return DecodeVideoInfoHeader(type.pbFormat);
}

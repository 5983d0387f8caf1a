#pragma once
// JPEG fixtures made with TurboJPEG in the test itself, and its own decode as the reference.

#include <turbojpeg.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace platform::testing {

// A smooth colour pattern (JPEG keeps it close) of width x height, R, G, B.
inline std::vector<std::uint8_t> PatternRgb(int width, int height) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      p[2] = static_cast<std::uint8_t>((x + y) & 0xFF);
    }
  }
  return rgb;
}

// Encodes packed pixels of the given TurboJPEG pixel format.
inline std::vector<std::uint8_t> EncodeJpeg(const std::vector<std::uint8_t>& pixels, int width, int height,
                                            int pixelFormat, int subsampling, int flags = 0) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, pixels.data(), width, 0, height, pixelFormat, &out, &size, subsampling, 85, flags);
  std::vector<std::uint8_t> jpeg;
  if (rc == 0) jpeg.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  if (rc != 0) throw std::runtime_error("tjCompress2 failed");
  return jpeg;
}

inline std::vector<std::uint8_t> ColourJpeg(int width, int height, int subsampling = TJSAMP_420, int flags = 0) {
  return EncodeJpeg(PatternRgb(width, height), width, height, TJPF_RGB, subsampling, flags);
}

inline std::vector<std::uint8_t> GreyJpeg(int width, int height) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 7);
  return EncodeJpeg(grey, width, height, TJPF_GRAY, TJSAMP_GRAY);
}

// The JPEG cut off halfway through its entropy-coded data: headers whole, the frame short.
inline std::vector<std::uint8_t> CutInScan(const std::vector<std::uint8_t>& jpeg) {
  std::size_t sos = 0;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) sos = i;
  }
  if (sos == 0) throw std::runtime_error("no SOS marker");
  return {jpeg.begin(), jpeg.begin() + static_cast<long>(sos + (jpeg.size() - sos) / 2)};
}

// TurboJPEG's own decode, unpadded rows.
inline std::vector<std::uint8_t> ReferenceDecode(const std::vector<std::uint8_t>& jpeg, int width, int height,
                                                 int pixelFormat, int flags = 0) {
  tjhandle tj = tjInitDecompress();
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * tjPixelSize[pixelFormat]);
  const int rc = tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), width, 0, height, pixelFormat, flags);
  tjDestroy(tj);
  if (rc != 0) throw std::runtime_error("tjDecompress2 failed");
  return out;
}

}  // namespace platform::testing

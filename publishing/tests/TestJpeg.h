#pragma once
// Test-only: real JPEGs from libjpeg-turbo, for clips and pictures the tests write.

#include <cstddef>
#include <string>
#include <vector>

#include <turbojpeg.h>

namespace cliptest {

// A JPEG of the given size, grey when components is 1. Pixel i holds i * step (mod 256), so
// pictures made with different steps differ.
inline std::string MakeJpeg(int width, int height, int components, bool progressive = false, int step = 7) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * components);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * step);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int format = components == 1 ? TJPF_GRAY : TJPF_RGB;
  const int sampling = components == 1 ? TJSAMP_GRAY : TJSAMP_420;
  const int rc = tjCompress2(tj, pixels.data(), width, 0, height, format, &jpeg, &size, sampling, 75,
                             progressive ? TJFLAG_PROGRESSIVE : 0);
  std::string out = rc == 0 ? std::string(reinterpret_cast<char*>(jpeg), size) : std::string();
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

}  // namespace cliptest

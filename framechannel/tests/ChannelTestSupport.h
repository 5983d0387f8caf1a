#pragma once
// Frames and look-ups shared by the frame channel's tests.

#include <cstdint>
#include <string>
#include <vector>

#include "framechannel/FrameChannel.h"
#include "framechannel/FrameChannelNames.h"
#include "platform/kernel/FileMapping.h"

namespace framechannel_testing {

inline constexpr int kDevice = 21;
inline constexpr int kSource = 0;

// A frame of 3-byte pixels, rows padded to `alignment`, every byte derived from its position
// and `seed`, so that a wrong offset or a mixed-up frame shows.
inline std::vector<std::uint8_t> PatternFrame(int width, int height, int alignment, int seed) {
  const std::size_t row = FrameRowBytes(width, alignment);
  std::vector<std::uint8_t> frame(row * height);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 31 + seed * 17 + (i >> 9));
  return frame;
}

// True while some live process holds the data mapping of that generation.
inline bool GenerationExists(platform::DWORD generation, int device = kDevice, int source = kSource) {
  platform::FileMapping mapping;
  return mapping.Open(FrameChannelObjectName(FrameChannelObject::DataMapping, device, source, generation),
                      platform::ViewAccess::Read) == platform::ERROR_SUCCESS;
}

inline std::uint64_t GenerationBytes(platform::DWORD generation, int device = kDevice, int source = kSource) {
  platform::FileMapping mapping;
  if (mapping.Open(FrameChannelObjectName(FrameChannelObject::DataMapping, device, source, generation),
                   platform::ViewAccess::Read) != platform::ERROR_SUCCESS) {
    return 0;
  }
  return mapping.Size();
}

// Reads the newest frame into a fresh buffer; empty on failure.
struct ReadResult {
  bool ok = false;
  int status = -1;
  int width = 0, height = 0, rowBytes = 0;
  std::vector<std::uint8_t> pixels;
};

inline ReadResult ReadAll(CFrameChannel& reader, platform::DWORD& stamp, std::size_t capacity = 4u << 20) {
  ReadResult r;
  r.pixels.resize(capacity);
  r.ok = reader.Read(r.pixels.data(), r.pixels.size(), stamp, r.width, r.height, r.rowBytes);
  r.status = reader.Status();
  r.pixels.resize(r.ok ? static_cast<std::size_t>(r.height) * r.rowBytes : 0);
  return r;
}

}  // namespace framechannel_testing

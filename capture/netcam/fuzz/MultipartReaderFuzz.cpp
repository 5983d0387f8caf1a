// The multipart stream reader over arbitrary bytes, cut into arbitrary chunks, with the JPEG
// decode on: the frames it yields must be exactly the parts with a picture that a plain search
// of the whole stream for the boundary key finds, and nothing may read or write out of bounds.
//
// Input: byte 0 the separator length (1..16), the next bytes the separator, then the chunk
// lengths' seed byte, then the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string.h>
#include <vector>

#include "capture/netcam/MultipartPart.h"
#include "capture/netcam/MultipartStreamReader.h"

namespace {

class ChunkSource final : public MultipartByteSource {
 public:
  ChunkSource(const std::uint8_t* data, std::size_t size, std::uint8_t seed) : m_data(data), m_size(size), m_seed(seed) {}
  platform::HttpReadResult Read(char* buffer, std::size_t capacity, int) override {
    if (m_pos == m_size) return {platform::HttpReadStatus::End, 0};
    m_seed = static_cast<std::uint8_t>(m_seed * 73 + 41);
    std::size_t n = std::min<std::size_t>({capacity, m_size - m_pos, static_cast<std::size_t>(m_seed % 37 + 1)});
    std::memcpy(buffer, m_data + m_pos, n);
    m_pos += n;
    return {platform::HttpReadStatus::Data, n};
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  std::uint8_t m_seed;
};

// The frames of a plain search: from after each separator to the next one.
std::vector<std::string> ReferenceFrames(const std::string& stream, const std::string& separator) {
  std::vector<std::string> frames;
  std::size_t at = stream.find(separator);
  while (at != std::string::npos) {
    const std::size_t start = at + separator.size();
    const std::size_t end = stream.find(separator, start);
    if (end == std::string::npos) break;
    frames.push_back(stream.substr(start, end - start));
    at = end;
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t separatorLength = data[0] % 16 + 1;
  if (size < 2 + separatorLength) return 0;
  const std::string separator(reinterpret_cast<const char*>(data + 1), separatorLength);
  const std::uint8_t seed = data[1 + separatorLength];
  const std::uint8_t* stream = data + 2 + separatorLength;
  const std::size_t streamSize = size - 2 - separatorLength;

  // The buffer limit is above any input here, so no frame is dropped for size.
  ChunkSource source(stream, streamSize, seed);
  MultipartStreamReader reader;
  reader.Attach(&source, separator, 1000);
  const std::string key(MultipartBoundaryKey(separator));
  const std::vector<std::string> expected =
      ReferenceFrames(std::string(reinterpret_cast<const char*>(stream), streamSize), key);
  std::size_t pictures = 0;
  for (const std::string& part : expected) {
    pictures += !MultipartPartPicture({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()}).empty();
  }
  std::size_t frames = 0;
  for (;;) {
    const FrameReadResult r = reader.ReadNextFrame(frames % 2 == 1);
    if (r != FrameReadResult::Frame && r != FrameReadResult::Undecodable) break;
    ++frames;
  }
  if (frames != pictures) std::abort();

  // The scanner alone, fed the same bytes in other chunks, yields the same frames byte for byte.
  MultipartScanner scanner;
  scanner.SetSeparator(key);
  std::size_t index = 0;
  std::size_t pos = 0;
  std::uint8_t s = seed;
  while (pos < streamSize) {
    s = static_cast<std::uint8_t>(s * 29 + 7);
    const std::size_t n = std::min<std::size_t>(streamSize - pos, s % 53 + 1);
    scanner.Feed(stream + pos, n);
    pos += n;
    while (scanner.GetState() == MultipartScanner::State::FrameReady) {
      const auto frame = scanner.Frame();
      if (index >= expected.size() || frame.size() != expected[index].size() ||
          (frame.size() > 0 && std::memcmp(frame.data(), expected[index].data(), frame.size()) != 0)) {
        std::abort();
      }
      ++index;
      scanner.DropFrame();
    }
  }
  if (index != expected.size()) std::abort();
  return 0;
}

// Bytes from a serial line, fed to the line-error decoder in arbitrary chunks: decoding never
// writes past its output, and the chunks decode to the same data as the whole.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/serial/LineErrorDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunk = data[0] % 7 + 1;
  const bool replace = (data[0] & 0x80) != 0;
  ++data;
  --size;

  std::vector<std::uint8_t> whole(size);
  platform::LineErrorDecoder one;
  const auto all = one.Feed(data, size, whole.data(), replace, 0x80);
  if (all.produced > size) std::abort();
  whole.resize(all.produced);

  std::vector<std::uint8_t> chunks;
  platform::LineErrorDecoder many;
  std::size_t errors = 0;
  for (std::size_t at = 0; at < size; at += chunk) {
    const std::size_t n = size - at < chunk ? size - at : chunk;
    std::vector<std::uint8_t> out(n);
    const auto r = many.Feed(data + at, n, out.data(), replace, 0x80);
    if (r.produced > n) std::abort();
    chunks.insert(chunks.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(r.produced));
    errors += r.errors;
  }
  if (chunks != whole || errors != all.errors || many.InMark() != one.InMark()) std::abort();
  return 0;
}

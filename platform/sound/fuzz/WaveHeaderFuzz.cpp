// Any bytes, fed whole or in two pieces, give the same final status and never read past them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/sound/WaveHeaderParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::WaveHeaderParser whole;
  const std::size_t used = whole.Feed(data, size);
  whole.Finish();
  if (used > size) std::abort();
  platform::WaveHeaderParser split;
  const std::size_t half = size / 2;
  std::size_t usedSplit = split.Feed(data, half);
  usedSplit += split.Feed(data + usedSplit, size - usedSplit);
  split.Finish();
  if (split.Status() != whole.Status()) std::abort();
  if (whole.Status() == platform::WaveStatus::Done) {
    if (whole.DataOffset() != used || split.DataOffset() != whole.DataOffset()) std::abort();
    if (whole.Format().bytesPerFrame == 0) std::abort();
  }
  return 0;
}

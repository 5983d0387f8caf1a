// Feeds JPEG data to DecodeJpegToImage (into an empty and into a sized image) and to the
// decoder's bounded decode into a guarded buffer, whose guard bytes must survive: libjpeg-turbo
// itself is not instrumented, so an overrun by it would go unseen otherwise.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/JpegImage.h"
#include "platform/imaging/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::JpegDecoder decoder;
  const std::optional<platform::JpegHeader> header = decoder.ReadHeader(data, size);
  // Pictures built to be huge cost time and memory, not coverage.
  const bool small = header && static_cast<std::uint64_t>(header->width) * header->height <= (1u << 20);
  if (small) {
    platform::Image empty;
    DecodeJpegToImage(data, size, &empty, 0, 0);
  }
  platform::Image sized(96, 64, 3);
  DecodeJpegToImage(data, size, &sized, data[0] % 8, data[size - 1] % 8);

  constexpr int kWidth = 80, kHeight = 60, kGuard = 64;
  for (int channels : {1, 4}) {
    const int stride = kWidth * channels + 4;
    const std::size_t capacity = static_cast<std::size_t>(stride) * kHeight;
    std::vector<std::uint8_t> buffer(capacity + 2 * kGuard, 0xA5);
    const platform::ImageView target{buffer.data() + kGuard, kWidth, kHeight, channels, stride};
    decoder.Decode(data, size, target, capacity, 3, 2, platform::ChannelOrder::BGR);
    for (int i = 0; i < kGuard; ++i) {
      if (buffer[i] != 0xA5 || buffer[kGuard + capacity + i] != 0xA5) std::abort();
    }
  }
  return 0;
}

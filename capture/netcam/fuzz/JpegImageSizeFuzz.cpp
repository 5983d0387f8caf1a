// JpegImageSize and DecodeJpegFrame over arbitrary bytes: no read past the data, no write past
// the decode buffer, and a decoded frame always has the size the buffer was made for.
#include <cstdint>
#include <cstdlib>

#include "capture/netcam/JpegFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int width = 0;
  int height = 0;
  int sampling = 0;
  if (JpegImageSize(data, size, &width, &height, &sampling)) {
    if (width < 0 || width > 65535 || height < 0 || height > 65535 || (sampling != 1 && sampling != 2)) std::abort();
  }
  static JpegDecodeBuffer buffer;
  JpegFrameFormat format;
  const std::size_t decoded = DecodeJpegFrame(data, size, &buffer, &format);
  if (decoded > 0 && (decoded != buffer.bytes.size() || format.width > kMaxJpegFrameDimension ||
                      format.height > kMaxJpegFrameDimension ||
                      decoded != static_cast<std::size_t>(format.stride) * static_cast<std::size_t>(format.height))) {
    std::abort();
  }
  return 0;
}

#pragma once
// The JPEG pictures of a network camera's stream: the size from the frame header
// (JpegImageSize) and the decode into a buffer of 24-bit R,G,B rows padded to 4 bytes
// (DecodeJpegFrame). The bytes come from the network: every read is bounded by the data, and the
// buffer is sized from the decoder's own header, never from a separate parse.

#include <cstddef>
#include <cstdint>

#include "platform/imaging/JpegDecoder.h"
#include "platform/imaging/PixelBuffer.h"

// Largest picture side a camera frame may have; larger frames are dropped.
inline constexpr int kMaxJpegFrameDimension = 8192;

// The size of a baseline JPEG from its SOF0 segment. From the start, markers follow one another
// (each 0xFF and a code; SOI stands alone, every other marker carries a big-endian length of at
// least 2 that is skipped) up to SOF0: height and width follow its precision byte. sampling
// (may be null) is 1 when the second component's sampling byte is 0x11, else 2 (also for a
// picture of one component). False for empty data, a length below 2, a segment or SOF0 that
// runs past the data, and data without SOF0 (progressive and other frame types).
bool JpegImageSize(const std::uint8_t* data, std::size_t length, int* width, int* height, int* sampling);

// The layout of a decoded frame.
struct JpegFrameFormat {
  int width = 0;
  int height = 0;
  int stride = 0;            // width x 3 rounded up to a multiple of 4
  std::size_t imageSize = 0; // stride x height
};

// The decode buffer of one stream with its decoder; the bytes are re-allocated only when the
// picture size changes, and then hold that picture's bytes and no more. A camera's frames come
// many a second: their colour is upsampled the fast way.
struct JpegDecodeBuffer {
  platform::PixelBytes bytes;
  int width = 0;
  int height = 0;
  platform::JpegDecoder decoder{platform::JpegUpsampling::Fast};
};

// Decodes length bytes of JPEG data (memory only; no data decodes nothing) into the buffer as
// R,G,B rows top-down, a grey picture with its grey repeated. The image size, with the layout
// in format; 0 when the data is not a baseline JPEG (JpegImageSize), its two headers disagree,
// a side is above kMaxJpegFrameDimension, it is CMYK, the buffer cannot be had, or the data has
// errors (a picture cut short).
std::size_t DecodeJpegFrame(const std::uint8_t* data, std::size_t length, JpegDecodeBuffer* buffer,
                            JpegFrameFormat* format);

#pragma once
// JPEG decoding (baseline and progressive, grey or colour) into a caller's buffer, backed by
// libjpeg-turbo's TurboJPEG interface. The data is outside input (network-camera frames,
// files): every size is checked against the caller's buffer before a byte is written, and the
// number of progressive scans is limited.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/imaging/ImageView.h"

namespace platform {

struct JpegHeader {
  int width = 0;
  int height = 0;
  // 1 grey, 3 colour (YCbCr or RGB), 4 CMYK or YCCK.
  int components = 0;
};

enum class JpegStatus {
  Ok,           // every pixel decoded
  Corrupt,      // the decoder recovered from errors in the data (a truncated or damaged frame):
                // every pixel was written, some may be wrong
  Failed,       // not a JPEG, or an error ended the decode; the target may be partly written
  Unsupported,  // CMYK or YCCK, or wider or taller than kMaxImageDimension; nothing written
  DoesNotFit,   // the target is invalid or the picture does not fit into it at (x, y);
                // nothing written
};

// How the colour of a subsampled picture (4:2:0, 4:2:2) is brought up to full size.
enum class JpegUpsampling {
  Smooth,  // interpolated between neighbouring samples
  Fast,    // each sample repeated over the pixels it covers, in one pass with the colour
           // conversion: about an eighth less time for a camera frame, for a picture that
           // differs only at sharp colour edges
};

// Whether `size` bytes can hold the whole coded picture that their frame header claims. Every
// 8 x 8 block of a Huffman-coded sequential picture takes at least two bits after the first scan
// header (its DC symbol and the end of its AC coefficients), and of a progressive one at least
// one bit of a DC scan: a few hundred bytes whose header claims 8000 x 8000 pixels describe no
// picture that decodes. False also when the markers up to the first scan cannot be walked or
// the frame header is malformed; arithmetic-coded pictures have no such bound (true). Reads
// nothing outside [data, data + size).
bool JpegDataCanHoldPicture(const std::uint8_t* data, std::size_t size);

// One decoder; reuse it for a stream of frames. Not thread-safe: one per thread.
class JpegDecoder {
 public:
  explicit JpegDecoder(JpegUpsampling upsampling = JpegUpsampling::Smooth);
  ~JpegDecoder();
  JpegDecoder(JpegDecoder&&) noexcept;
  JpegDecoder& operator=(JpegDecoder&&) noexcept;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // Reads only the headers: the picture's size and component count, or none when the data is
  // not a JPEG whose frame header can be read (a tables-only stream included) or cannot hold
  // the picture its header claims (JpegDataCanHoldPicture), so that no caller sizes a buffer
  // from such a claim.
  std::optional<JpegHeader> ReadHeader(const std::uint8_t* data, std::size_t size);

  // Decodes the whole picture into target with its top-left pixel at (x, y): row r of the
  // picture goes to target.Row(y + r) + x * target.channels. target.channels picks the output:
  // 1 grey, 3 colour in the given order, 4 colour in the given order plus a byte 255. A grey
  // JPEG into colour repeats the grey; colour into grey keeps the luma.
  // The target must be valid, lie within the caller's buffer of `capacity` bytes (checked:
  // target.SpanBytes() <= capacity), and hold the picture on both axes: x, y >= 0,
  // x + width <= target.width, y + height <= target.height. Otherwise DoesNotFit.
  JpegStatus Decode(const std::uint8_t* data, std::size_t size, ImageView target, std::size_t capacity, int x,
                    int y, ChannelOrder order = ChannelOrder::RGB);

 private:
  void Restart();

  struct Handle;
  std::unique_ptr<Handle> m_handle;
  JpegUpsampling m_upsampling;
};

}  // namespace platform

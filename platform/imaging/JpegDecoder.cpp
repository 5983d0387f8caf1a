#include "platform/imaging/JpegDecoder.h"

#include <turbojpeg.h>

#include <climits>

namespace platform {

struct JpegDecoder::Handle {
  tjhandle tj = nullptr;
  Handle() : tj(tjInitDecompress()) {}
  ~Handle() {
    if (tj) tjDestroy(tj);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

namespace {

int PixelFormatFor(int channels, ChannelOrder order) {
  const bool rgb = order == ChannelOrder::RGB;
  switch (channels) {
    case 1: return TJPF_GRAY;
    case 3: return rgb ? TJPF_RGB : TJPF_BGR;
    default: return rgb ? TJPF_RGBA : TJPF_BGRA;  // the fourth byte is 255
  }
}

}  // namespace

JpegDecoder::JpegDecoder(JpegUpsampling upsampling) : m_handle(std::make_unique<Handle>()), m_upsampling(upsampling) {}
JpegDecoder::~JpegDecoder() = default;

// TurboJPEG leaves a handle whose header read or decode failed half-way in a state that fails
// the next picture too: a new handle starts clean.
void JpegDecoder::Restart() { m_handle = std::make_unique<Handle>(); }
JpegDecoder::JpegDecoder(JpegDecoder&&) noexcept = default;
JpegDecoder& JpegDecoder::operator=(JpegDecoder&&) noexcept = default;

std::optional<JpegHeader> JpegDecoder::ReadHeader(const std::uint8_t* data, std::size_t size) {
  if (!m_handle || !m_handle->tj || !data || size == 0 || size > ULONG_MAX) return std::nullopt;
  int width = 0, height = 0, subsampling = 0, colorspace = -1;
  if (tjDecompressHeader3(m_handle->tj, data, static_cast<unsigned long>(size), &width, &height, &subsampling,
                          &colorspace) != 0) {
    Restart();
    return std::nullopt;
  }
  if (width <= 0 || height <= 0) return std::nullopt;
  JpegHeader header;
  header.width = width;
  header.height = height;
  switch (colorspace) {
    case TJCS_GRAY: header.components = 1; break;
    case TJCS_RGB:
    case TJCS_YCbCr: header.components = 3; break;
    case TJCS_CMYK:
    case TJCS_YCCK: header.components = 4; break;
    default: return std::nullopt;
  }
  return header;
}

JpegStatus JpegDecoder::Decode(const std::uint8_t* data, std::size_t size, ImageView target, std::size_t capacity,
                               int x, int y, ChannelOrder order) {
  const std::optional<JpegHeader> header = ReadHeader(data, size);
  if (!header) return JpegStatus::Failed;
  if (header->components == 4 || header->width > kMaxImageDimension || header->height > kMaxImageDimension) {
    return JpegStatus::Unsupported;
  }
  if (!target.Valid() || target.SpanBytes() > capacity || x < 0 || y < 0 || header->width > target.width - x ||
      header->height > target.height - y) {
    return JpegStatus::DoesNotFit;
  }
  std::uint8_t* first = target.Row(y) + static_cast<std::size_t>(x) * target.channels;
  // Exactly the picture's size, so TurboJPEG never scales; the scan limit guards against
  // progressive streams built to take minutes.
  const int flags = TJFLAG_LIMITSCANS | (m_upsampling == JpegUpsampling::Fast ? TJFLAG_FASTUPSAMPLE : 0);
  const int rc = tjDecompress2(m_handle->tj, data, static_cast<unsigned long>(size), first, header->width,
                               target.stride, header->height, PixelFormatFor(target.channels, order), flags);
  if (rc == 0) return JpegStatus::Ok;
  const JpegStatus status = tjGetErrorCode(m_handle->tj) == TJERR_WARNING ? JpegStatus::Corrupt : JpegStatus::Failed;
  Restart();
  return status;
}

}  // namespace platform

#include "platform/imaging/JpegDecoder.h"

#include <turbojpeg.h>

#include <algorithm>
#include <climits>
#include <cstdint>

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

unsigned Be16(const std::uint8_t* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// Markers without a length: TEM and RST0-7 (SOI is taken first).
bool IsStandaloneMarker(std::uint8_t marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The least number of coded bits a whole picture of the frame header `sof` (its body after the
// length) takes, or none when the header is malformed.
std::optional<std::uint64_t> LeastCodedBits(std::uint8_t marker, const std::uint8_t* sof, std::size_t length) {
  if (length < 6) return std::nullopt;
  const std::uint64_t height = Be16(sof + 1);
  const std::uint64_t width = Be16(sof + 3);
  const unsigned components = sof[5];
  if (width == 0 || components == 0 || length < 6 + 3 * std::size_t{components}) return std::nullopt;
  // Height 0 leaves the height to a later DNL segment: at least one row.
  const std::uint64_t rows = height == 0 ? 1 : height;
  // Each component's sampling byte: horizontal factor high, vertical low, 1 to 4 each.
  const auto sampling = [sof](unsigned c) { return sof[6 + 3 * c + 1]; };
  unsigned hMax = 1, vMax = 1;
  for (unsigned c = 0; c < components; ++c) {
    const unsigned h = sampling(c) >> 4, v = sampling(c) & 0x0F;
    if (h < 1 || h > 4 || v < 1 || v > 4) return std::nullopt;
    hMax = std::max(hMax, h);
    vMax = std::max(vMax, v);
  }
  std::uint64_t total = 0;
  std::uint64_t fewest = UINT64_MAX;
  for (unsigned c = 0; c < components; ++c) {
    const unsigned h = sampling(c) >> 4, v = sampling(c) & 0x0F;
    const std::uint64_t across = ((width * h + hMax - 1) / hMax + 7) / 8;
    const std::uint64_t down = ((rows * v + vMax - 1) / vMax + 7) / 8;
    total += across * down;
    fewest = std::min(fewest, across * down);
  }
  switch (marker) {
    case 0xC0:  // baseline
    case 0xC1:  // extended sequential, Huffman
      return 2 * total;
    case 0xC2:  // progressive, Huffman: the DC scan of one component at least
      return fewest;
    default:  // lossless, hierarchical or arithmetic-coded
      return 0;
  }
}

int PixelFormatFor(int channels, ChannelOrder order) {
  const bool rgb = order == ChannelOrder::RGB;
  switch (channels) {
    case 1: return TJPF_GRAY;
    case 3: return rgb ? TJPF_RGB : TJPF_BGR;
    default: return rgb ? TJPF_RGBA : TJPF_BGRA;  // the fourth byte is 255
  }
}

}  // namespace

bool JpegDataCanHoldPicture(const std::uint8_t* data, std::size_t size) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  std::optional<std::uint64_t> leastBits;
  std::size_t pos = 2;
  for (;;) {
    if (pos >= size || data[pos] != 0xFF) return false;
    while (pos < size && data[pos] == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return false;
    const std::uint8_t marker = data[pos++];
    if (IsStandaloneMarker(marker)) continue;
    if (marker == 0xD8 || marker == 0xD9 || marker == 0x00) return false;
    if (size - pos < 2) return false;
    const std::size_t length = Be16(data + pos);
    if (length < 2 || length > size - pos) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && !leastBits) {
      leastBits = LeastCodedBits(marker, data + pos + 2, length - 2);
      if (!leastBits) return false;
    }
    pos += length;
    if (marker == 0xDA) {
      if (!leastBits) return false;  // a scan before any frame header
      return static_cast<std::uint64_t>(size - pos) * 8 >= *leastBits;
    }
  }
}

JpegDecoder::JpegDecoder(JpegUpsampling upsampling) : m_handle(std::make_unique<Handle>()), m_upsampling(upsampling) {}
JpegDecoder::~JpegDecoder() = default;

// TurboJPEG leaves a handle whose header read or decode failed half-way in a state that fails
// the next picture too: a new handle starts clean.
void JpegDecoder::Restart() { m_handle = std::make_unique<Handle>(); }
JpegDecoder::JpegDecoder(JpegDecoder&&) noexcept = default;
JpegDecoder& JpegDecoder::operator=(JpegDecoder&&) noexcept = default;

std::optional<JpegHeader> JpegDecoder::ReadHeader(const std::uint8_t* data, std::size_t size) {
  if (!m_handle || !m_handle->tj || !data || size == 0 || size > ULONG_MAX) return std::nullopt;
  if (!JpegDataCanHoldPicture(data, size)) return std::nullopt;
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

/*
 * Takes JPEG bytes from memory or loads them from a file, checks their header against the target
 * image, and then has the decoder write straight into the image's pixels. The header decides the
 * channel count; whether the image is empty decides between creating it and placing the picture
 * inside it. The image is left alone until the header has been accepted.
 */
#include "common/JpegImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/imaging/JpegDecoder.h"

namespace {

constexpr off_t kMaxJpegFileBytes = off_t{64} << 20;

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kMaxJpegFileBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      // A read may give fewer bytes than asked, so the loop continues at done. A file that ends
      // before st_size bytes fails.
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) done += static_cast<std::size_t>(got);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

std::size_t DecodeJpegToImage(const void* source, std::size_t length, platform::Image* image, int x, int y) {
  if (!source || !image) return 0;
  std::vector<std::uint8_t> file;
  const std::uint8_t* data = static_cast<const std::uint8_t*>(source);
  if (length == 0) {
    if (!ReadWholeFile(static_cast<const char*>(source), file)) return 0;
    data = file.data();
    length = file.size();
  }

  thread_local platform::JpegDecoder decoder;
  const std::optional<platform::JpegHeader> header = decoder.ReadHeader(data, length);
  if (!header || header->components == 4 || header->width > platform::Image::kMaxDimension ||
      header->height > platform::Image::kMaxDimension) {
    return 0;
  }
  const int channels = header->components == 1 ? 1 : 3;
  const bool created = image->Empty();
  if (created) {
    if (!image->Create(header->width, header->height, channels, 4)) return 0;
    x = y = 0;
  } else {
    // Subtracting avoids the overflow that x + width could cause. A picture 640 wide at x = 100
    // needs an image at least 740 wide.
    if (x < 0 || y < 0 || header->width > image->Width() - x || header->height > image->Height() - y) return 0;
    if (image->Channels() != channels && !image->Create(image->Width(), image->Height(), channels, image->Alignment())) {
      return 0;
    }
  }
  image->ResetRoi();

  platform::ImageView whole{image->Data(), image->Width(), image->Height(), image->Channels(), image->Stride()};
  const platform::JpegStatus status =
      decoder.Decode(data, length, whole, image->SizeBytes(), x, y, platform::ChannelOrder::RGB);
  if (status != platform::JpegStatus::Ok) {
    if (created) image->Release();
    return 0;
  }
  return image->SizeBytes();
}

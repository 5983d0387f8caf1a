// Feeds bitmap files to ReadDibFile through a memory file and a pipe, and raw blocks to the
// packed-DIB accessors and converters.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/Dib.h"
#include "common/DibToImage.h"
#include "platform/imaging/Image.h"

namespace {

bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void Convert(std::span<const std::uint8_t> dib) {
  volatile std::uintptr_t sink = 0;
  sink = sink + reinterpret_cast<std::uintptr_t>(DibBits(dib)) + static_cast<unsigned>(DibWidth(dib)) +
         static_cast<unsigned>(DibHeight(dib)) + DibPaletteSize(dib) + DibNumColors(dib) + DibTopDown(dib);
  const std::optional<DibLayout> layout = DescribeDib(dib);
  if (!layout || static_cast<std::uint64_t>(layout->width) * layout->height > (std::uint64_t{1} << 22)) return;
  for (int channels : {3, 4}) {
    platform::Image image(layout->width, layout->height, channels);
    DibToImage(dib, image.View(), channels == 3 ? platform::ChannelOrder::BGR : platform::ChannelOrder::RGB);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int file = memfd_create("dib", MFD_CLOEXEC);
  if (file >= 0) {
    if (WriteAll(file, data, size) && lseek(file, 0, SEEK_SET) == 0) {
      const DibBlock block = ReadDibFile(file);
      if (!block.empty()) Convert(block);
    }
    close(file);
  }
  // The stream path (no file size known); a pipe holds at least 64 KiB without a reader.
  int pipeFds[2];
  if (size <= 60000 && pipe(pipeFds) == 0) {
    const bool written = WriteAll(pipeFds[1], data, size);
    close(pipeFds[1]);
    if (written) ReadDibFile(pipeFds[0]);
    close(pipeFds[0]);
  }
  Convert({data, size});
  return 0;
}

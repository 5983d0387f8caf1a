/*
 * Loads a bitmap file as a DIB, first through LoadDibFile and, if that yields nothing, from a
 * corrected copy in memory. The copy gets its colour count zeroed and goes through an anonymous
 * memory file, because ReadDibFile takes a descriptor. The file on disk is not modified.
 */
#include "motiondetect/FrameFile.h"

#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Offsets in a bitmap file: the info header's size and its colour count.
constexpr std::size_t kInfoHeaderOffset = 14;
constexpr std::size_t kColorsUsedOffset = kInfoHeaderOffset + 32;
// A frame file larger than this is not a frame.
constexpr off_t kMaxFrameFileBytes = off_t{256} << 20;

std::uint32_t LoadU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

bool ReadWhole(const std::string& path, std::vector<std::uint8_t>& bytes) {
  // O_NONBLOCK keeps the open from hanging on a FIFO; fstat then admits only a non-empty regular
  // file within the limit.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && info.st_size <= kMaxFrameFileBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      // A file that shrinks meanwhile gives a read of 0, which counts as failure.
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace

DibBlock LoadFrameFile(const std::string& path) {
  DibBlock dib = LoadDibFile(path);
  if (!dib.empty()) return dib;
  // Only a colour count above 256 gets a second reading, with the count taken as 0.
  std::vector<std::uint8_t> bytes;
  if (!ReadWhole(path, bytes) || bytes.size() < kColorsUsedOffset + 4 || bytes[0] != 'B' || bytes[1] != 'M') return {};
  // An info header shorter than 40 bytes has no colour count at this offset.
  if (LoadU32(&bytes[kInfoHeaderOffset]) < 40 || LoadU32(&bytes[kColorsUsedOffset]) <= 256) return {};
  for (std::size_t i = 0; i < 4; ++i) bytes[kColorsUsedOffset + i] = 0;
  const int fd = ::memfd_create("frame-file", MFD_CLOEXEC);
  if (fd < 0) return {};
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  // The writes left the offset at the end; without the rewind the reader would find no data.
  if (ok && ::lseek(fd, 0, SEEK_SET) == 0) dib = ReadDibFile(fd);
  ::close(fd);
  return dib;
}

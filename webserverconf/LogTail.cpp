/*
 * Polls a growing log by its size: the file is opened and measured, and its end is read only when
 * the size differs from the one the caller passes in. The bytes read then go through TrimLogTail
 * before they are handed back. Truncation cuts the same file in place.
 */
#include "webserverconf/LogTail.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

LogTail ReadLogTail(const std::string& path, long long lastSize) {
  LogTail tail;
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then turns down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) tail.size = static_cast<long long>(st.st_size);
  }
  tail.changed = tail.size != lastSize;
  if (tail.changed && tail.size != kLogSizeUnknown) {
    const auto size = static_cast<std::size_t>(tail.size);
    const std::size_t want = size < kLogTailBytes ? size : kLogTailBytes;
    std::string bytes(want, '\0');
    std::size_t got = 0;
    // A file of 40000 bytes gives want = 32767 and start = 7233; one of 100 bytes is read from 0.
    const off_t start = static_cast<off_t>(size - want);
    while (got < want) {
      const ssize_t n = ::pread(fd, bytes.data() + got, want - got, start + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // shortened meanwhile: show what was there
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    tail.text = TrimLogTail(std::move(bytes));
    tail.hasText = true;
  }
  if (fd >= 0) ::close(fd);
  return tail;
}

std::string TrimLogTail(std::string tail) {
  if (tail.size() >= kLogTrimLength) {
    // A tail without any line end is one long line: shown as it is.
    if (const auto lf = tail.find('\n'); lf != std::string::npos) tail.erase(0, lf + 1);
  }
  return tail;
}

bool TruncateLogFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT;
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0;
  ::close(fd);
  return ok;
}

/*
 * Creates a uniquely named file next to the target, fills it, closes it and renames it over the
 * target; one flag carries any failure to the end, where the temporary name is unlinked.
 */
#include "motiondetect/FileReplace.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

bool WriteFileReplacing(const std::string& path, const void* data, std::size_t size) {
  if (path.empty() || (data == nullptr && size != 0)) return false;
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  // mkstemp creates the file with mode 0600, which other users could not read.
  bool ok = ::fchmod(fd, 0644) == 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (ok && done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(name.data(), path.c_str()) != 0) ok = false;
  if (!ok) ::unlink(name.data());
  return ok;
}

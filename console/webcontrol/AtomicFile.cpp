/*
 * Saves a text through a temporary file in the target's own folder, with one ok flag chaining the
 * steps; a failure up to the rename removes that file and returns false.
 */
#include "console/webcontrol/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteFileAtomically(const std::string& path, const std::string& text, mode_t mode) {
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner only, so the wanted mode is set here.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t done = 0;
  while (ok && done < text.size()) {
    // A write may take fewer bytes than asked; the next one goes on from there.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      ok = false;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  ok = ok && ::fsync(fd) == 0;
  // close stands first so that it runs even after a failure.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  const std::string::size_type slash = path.find_last_of('/');
  // "a.conf" gives ".", "/a.conf" gives "/" and "/etc/a.conf" gives "/etc".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

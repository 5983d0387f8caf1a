/*
 * Reads text files whole, replaces or creates them in one step, and cuts text into lines. Reading
 * goes through a descriptor that is checked before its content is taken, and hands back text only
 * when all of it arrived. Writing fills a temporary file, sets its owner and mode, flushes it and
 * only then gives it the target's name; an error on the way skips the remaining steps and removes
 * the temporary file.
 */
#include "webserverconf/ConfFile.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ConfFile {
namespace {

// Returns 0 or an errno value. write() may take only part of the text, so the loop goes on from
// the first unwritten byte. A result of 0 sets no errno and could repeat forever, hence EIO.
int WriteAll(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

mode_t CurrentUmask() {
  // The umask can only be read by setting it, so it is put to 0 and restored at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

FileRead ReadWholeFile(const std::string& path, std::string& text, std::size_t maxBytes) {
  text.clear();
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat() could reject it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? FileRead::Absent : FileRead::Unreadable;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return FileRead::Unreadable;
  }
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // The limit is tested again here because the file may grow after fstat(). A size equal to
    // maxBytes still passes.
    if (n < 0 || text.size() + static_cast<std::size_t>(n) > maxBytes) {
      ::close(fd);
      text.clear();
      return FileRead::Unreadable;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return FileRead::Ok;
}

int WriteFileAtomically(const std::string& path, std::string_view text, mode_t newMode, ExistingFile existing,
                        const std::string& tempPath) {
  struct stat old {};
  // lstat() looks at a symbolic link itself, so a link is not a regular file below: it gets
  // newMode, and rename() replaces the link, not what it points to.
  const bool exists = ::lstat(path.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists && existing == ExistingFile::Keep) return EEXIST;

  std::string temp = tempPath;
  int fd;
  if (temp.empty()) {
    temp = path + ".XXXXXX";
    fd = ::mkstemp(temp.data());
  } else {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (fd < 0) return errno;
  int error = 0;
  // The owner is set before the mode because changing the owner can clear the set-user-ID and
  // set-group-ID bits.
  if (exists && S_ISREG(old.st_mode)) {
    // Keep what the operator set on the file: its mode and, where allowed, its owner.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not allowed for another owner: the file becomes ours, which the server can still read.
    }
    if (::fchmod(fd, old.st_mode & 07777) != 0) error = errno;
  } else if (::fchmod(fd, newMode & ~CurrentUmask()) != 0) {
    error = errno;
  }
  if (error == 0) error = WriteAll(fd, text);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0) {
    if (existing == ExistingFile::Keep) {
      // link() never replaces a file that appeared meanwhile.
      if (::link(temp.c_str(), path.c_str()) != 0) error = errno;
    } else if (::rename(temp.c_str(), path.c_str()) != 0) {
      error = errno;
    }
  }
  // After link() the temporary name is a second name of the finished file and must go; after a
  // successful rename() it no longer exists.
  if (error != 0 || existing == ExistingFile::Keep) ::unlink(temp.c_str());
  return error;
}

void CreateEmptyFileIfAbsent(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) ::close(fd);
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // Steps over the '\n'. "a\r\n\nb\n" gives "a", "" and "b": blank lines are kept, but a final
    // line end adds no empty line.
    start = end + 1;
  }
  return lines;
}

}  // namespace ConfFile

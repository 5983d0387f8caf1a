#include "platform/shell/Shell.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr char kDefaultOpener[] = "/usr/bin/xdg-open";
// How long we wait to learn whether the program started (exec succeeded or failed).
constexpr int kStartReportMs = 10000;

// The grandchild: runs `argv`, or writes its errno to `report` and exits. Only calls that are
// safe after fork() in a threaded process.
[[noreturn]] void RunDetached(char* const* argv, int report) {
  if (report != 3) {
    ::dup2(report, 3);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
  }
  ::close_range(4, ~0U, 0);  // the browser inherits none of our descriptors
  const int null = ::open("/dev/null", O_RDONLY);
  if (null >= 0 && null != 0) {
    ::dup2(null, 0);
    ::close(null);
  }
  ::execv(argv[0], argv);
  const int error = errno;
  [[maybe_unused]] const ssize_t n = ::write(3, &error, sizeof error);
  ::_exit(127);
}

}  // namespace

std::string ShellOpenerPath() {
  const char* opener = std::getenv(kShellOpenerVariable);
  return opener && *opener ? opener : kDefaultOpener;
}

bool IsOpenableTarget(std::string_view target) {
  for (unsigned char c : target) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return target.starts_with("http://") || target.starts_with("https://") ||
         target.starts_with("file://") || target.starts_with("mailto:") ||
         (target.size() > 1 && target.front() == '/');
}

int OpenWith(const std::string& program, std::string_view target) {
  if (!IsOpenableTarget(target) || program.empty() || program.front() != '/') return EINVAL;
  if (::access(program.c_str(), X_OK) != 0) return errno;

  std::string programCopy = program;
  std::string argument(target);
  char* argv[] = {programCopy.data(), argument.data(), nullptr};
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return errno;

  // Fork twice: the middle child exits at once, so the program is adopted by init and never
  // becomes a zombie of ours, however long the browser runs.
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return error;
  }
  if (middle == 0) {
    ::close(pipeFds[0]);
    const pid_t grandchild = ::fork();
    if (grandchild == 0) RunDetached(argv, pipeFds[1]);
    ::_exit(grandchild < 0 ? 1 : 0);
  }
  ::close(pipeFds[1]);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ::close(pipeFds[0]);
    return EAGAIN;
  }
  // The pipe closes without a word when exec succeeds; otherwise it carries exec's errno.
  int error = 0;
  pollfd p{pipeFds[0], POLLIN, 0};
  if (::poll(&p, 1, kStartReportMs) > 0) {
    int reported = 0;
    if (::read(pipeFds[0], &reported, sizeof reported) == sizeof reported) error = reported;
  }
  ::close(pipeFds[0]);
  return error;
}

int OpenInBrowser(std::string_view target) { return OpenWith(ShellOpenerPath(), target); }

}  // namespace platform

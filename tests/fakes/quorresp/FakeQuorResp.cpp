// The fake response program. Appends one line to the file named by $TAMREL_FAKE_QUORRESP_LOG:
// its arguments (argv[1] on) separated by tabs; then ends with 0.
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* log = std::getenv("TAMREL_FAKE_QUORRESP_LOG");
  if (!log) return 0;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += '\t';
    line += argv[i];
  }
  line += '\n';
  const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(fd);
  return written ? 0 : 1;
}

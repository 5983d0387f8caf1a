// tmframes [-fd N] NAME [UID...]: the frame relay (see frameprograms/FrameRelay.h), started by
// tws beside the web server. UIDs are the accounts answered besides its own (the web server's).
// With -fd the relay serves the listening socket it inherited as descriptor N (NAME then only
// names it in messages); without, it binds NAME itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frameprograms/FrameRelay.h"

namespace {

bool ReadNumber(const char* text, unsigned long& value) {
  char* end = nullptr;
  if (!text || *text < '0' || *text > '9') return false;
  value = std::strtoul(text, &end, 10);
  return end && *end == '\0' && value <= 0xFFFFFFFFul;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  int listenFd = -1;
  if (argc > 1 && std::strcmp(argv[1], "-fd") == 0) {
    unsigned long fd = 0;
    if (argc < 3 || !ReadNumber(argv[2], fd) || fd > 65535) {
      std::fputs("usage: tmframes [-fd N] NAME [UID...]\n", stderr);
      return 1;
    }
    listenFd = static_cast<int>(fd);
    first = 3;
  }
  if (argc <= first || !*argv[first]) {
    std::fputs("usage: tmframes [-fd N] NAME [UID...]\n", stderr);
    return 1;
  }
  std::vector<unsigned> allowed;
  for (int i = first + 1; i < argc; ++i) {
    unsigned long uid = 0;
    if (ReadNumber(argv[i], uid)) allowed.push_back(static_cast<unsigned>(uid));
  }
  return RunFrameRelay(argv[first], allowed, listenFd);
}

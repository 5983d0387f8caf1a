// tmframes [-fd N] NAME [UID...]: the frame relay (see frameprograms/FrameRelay.h), started by
// tws beside the web server. With -fd it serves the listening socket N that tws bound as NAME
// (NAME then only names it in messages); without, it binds NAME itself. UIDs are the accounts
// answered besides its own (the web server's).
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "frameprograms/FrameRelay.h"

namespace {

bool ParseNumber(const char* text, unsigned long& value) {
  char* end = nullptr;
  value = std::strtoul(text, &end, 10);
  return *text >= '0' && *text <= '9' && end && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1, listener = -1;
  if (argc > 1 && std::string(argv[1]) == "-fd") {
    unsigned long fd = 0;
    int type = 0, accepting = 0;
    socklen_t size = sizeof type;
    if (argc < 3 || !ParseNumber(argv[2], fd) || fd > 65535) return 1;
    listener = static_cast<int>(fd);
    // Only a listening stream socket will do.
    if (::getsockopt(listener, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM) return 2;
    size = sizeof accepting;
    if (::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting) return 2;
    first = 3;
  }
  if (argc <= first || !*argv[first]) return 1;
  std::vector<unsigned> allowed;
  for (int i = first + 1; i < argc; ++i) {
    unsigned long uid = 0;
    if (ParseNumber(argv[i], uid)) allowed.push_back(static_cast<unsigned>(uid));
  }
  return RunFrameRelay(argv[first], allowed, listener);
}

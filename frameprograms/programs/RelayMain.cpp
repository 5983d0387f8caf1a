// tmframes NAME [UID...]: the frame relay (see frameprograms/FrameRelay.h), started by tws
// beside the web server. UIDs are the accounts answered besides its own (the web server's).
#include <cstdlib>
#include <string>
#include <vector>

#include "frameprograms/FrameRelay.h"

int main(int argc, char** argv) {
  if (argc < 2 || !*argv[1]) return 1;
  std::vector<unsigned> allowed;
  for (int i = 2; i < argc; ++i) {
    char* end = nullptr;
    const unsigned long uid = std::strtoul(argv[i], &end, 10);
    if (end && *end == '\0' && end != argv[i]) allowed.push_back(static_cast<unsigned>(uid));
  }
  return RunFrameRelay(argv[1], allowed);
}

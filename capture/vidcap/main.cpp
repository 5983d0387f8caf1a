// tmvidcap: the capture process of one media source.
#include <cstdio>
#include <cstdlib>

#include "capture/vidcap/VidCapApp.h"

int main(int argc, char** argv) {
  CVidCapApp app;
  const int code = app.Main(argc, argv);
  if (app.ThreadsLeftRunning()) {
    // A capture thread still uses its device: end without running the destructors.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

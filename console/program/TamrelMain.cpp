// tamrel: the tray manager of the suite.
#include "console/app/TamrelApp.h"

int main(int argc, char** argv) {
  CTamrelApp app;
  return app.Main(argc, argv);
}

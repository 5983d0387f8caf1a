/*
 * Passes the command line to CConfigApp and returns its result as the exit code.
 */
#include "sourcewizard/ConfigApp.h"

int main(int argc, char** argv) {
  CConfigApp app;
  return app.Main(argc, argv);
}

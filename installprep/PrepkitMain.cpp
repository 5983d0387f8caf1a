/*
 * Hands the command line to CPreCheckApp, whose result becomes the exit status.
 */
#include "installprep/PreCheckApp.h"

int main(int argc, char** argv) {
  CPreCheckApp app;
  return app.Main(argc, argv);
}

// One offscreen Qt application for a benchmark program, made on first use and kept for the
// program's life, with the resources of the named suite program.
#pragma once

#include <cstdlib>

#include <QApplication>

#include "platform/ui/Resources.h"

// Returns true the first time only, so callers can do their own one-time set-up after it.
inline bool StartOffscreenApplication(const char* program) {
  static bool started = false;
  if (started) return false;
  started = true;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "tamrel_bench";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  platform::SetResourceProgram(program);
  return true;
}

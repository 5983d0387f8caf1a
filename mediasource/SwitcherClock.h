#pragma once
// The time source of the switcher protocol's waits (line resets, settle time). The capture
// process and the wizard use the real one; tests inject one that does not sleep.

#include "platform/base/Win32.h"

class SwitcherClock {
 public:
  virtual ~SwitcherClock() = default;

  // Milliseconds of a monotonic clock; wraps at 2^32, so only differences mean anything.
  virtual platform::DWORD NowMs() = 0;

  // Sleeps for ms milliseconds. Called from the thread that drives the switchers.
  virtual void SleepMs(platform::DWORD ms) = 0;

  // The process's real clock (CLOCK_MONOTONIC); thread-safe, lives for the whole process.
  static SwitcherClock& Real();
};

#pragma once
// The tick count of the suite: milliseconds since the system started, in 32 bits that wrap
// every 49.7 days, the same in every process (stamps in shared memory compare across
// processes). Differences are taken modulo 2^32 and are right for spans below 49.7 days.

#include <cstdint>
#include <string>

#include "platform/base/Win32.h"
#include "platform/kernel/FileMapping.h"

namespace platform {

// The tick now (CLOCK_BOOTTIME, so it runs on across suspend), or the test clock's value while
// a TestClock is installed in this process or in the process that started this one. Thread-safe.
DWORD GetTickCount();

// A tick for status stamps in shared memory: GetTickCount(), but never 0, which means "none".
DWORD GetStampTick();

// Milliseconds from `earlier` to `later` across a wrap.
constexpr DWORD TickDiff(DWORD later, DWORD earlier) { return later - earlier; }

// True when at least `periodMs` have passed from `since` to `now`.
constexpr bool TickElapsed(DWORD now, DWORD since, DWORD periodMs) { return TickDiff(now, since) >= periodMs; }

// For tests: while it lives, GetTickCount returns its value in this process and in every
// process started (with the environment) while it lives; Set and Advance move it for all of
// them. One at a time per process: a second one takes over until it is destroyed. Waits and
// time-outs are not affected; they run on CLOCK_MONOTONIC.
class TestClock {
 public:
  explicit TestClock(DWORD startMs = 1000);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  void Set(DWORD ms);
  void Advance(DWORD ms);
  DWORD Now() const;

 private:
  FileMapping m_mapping;
  MappedView m_view;
  DWORD* m_word = nullptr;
  DWORD* m_previousWord = nullptr;
  std::string m_previousEnv;
  bool m_hadEnv = false;
};

}  // namespace platform

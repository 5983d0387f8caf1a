#pragma once
// Futex sleeps and wakes on 32-bit words in shared or private memory, for the kernel module and
// for Waitable handles of other platform modules (a handle that changes its wait word wakes it
// with FutexWakeAll). Every word is used with the shared (non-private) futex operations, so
// waiters in other processes and in this one meet the same wakes.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <time.h>

namespace platform::detail {

struct FutexWait {
  const std::atomic<std::uint32_t>* word;
  std::uint32_t expected;
};

// Wakes every thread sleeping on `word`.
void FutexWakeAll(const std::atomic<std::uint32_t>* word);

// Sleeps until a word differs from its expected value, a wake arrives, or the absolute
// CLOCK_MONOTONIC `deadline` passes (nullptr: no deadline). Returns with no indication of
// which: callers recheck their objects. At most 128 words.
void FutexWaitAny(const FutexWait* waits, std::size_t count, const timespec* deadline);

// CLOCK_MONOTONIC now plus `ms`.
timespec MonotonicAfter(std::uint32_t ms);
bool MonotonicReached(const timespec& deadline);

}  // namespace platform::detail

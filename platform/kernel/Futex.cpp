/*
 * Wraps the Linux futex calls for waking and for waiting on several words at once, plus deadlines
 * on the monotonic clock, which clock changes do not move. A wait may return early, so callers
 * recheck their words and the deadline.
 */
#include "platform/kernel/Futex.h"

#include <climits>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::detail {

void FutexWakeAll(const std::atomic<std::uint32_t>* word) {
  ::syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

void FutexWaitAny(const FutexWait* waits, std::size_t count, const timespec* deadline) {
  struct futex_waitv vector[FUTEX_WAITV_MAX] = {};
  // Returns at once without waiting when the kernel could not take the list.
  if (count == 0 || count > FUTEX_WAITV_MAX) return;
  for (std::size_t i = 0; i < count; ++i) {
    vector[i].val = waits[i].expected;
    vector[i].uaddr = reinterpret_cast<std::uintptr_t>(waits[i].word);
    vector[i].flags = FUTEX_32;
  }
  // EAGAIN (a word already changed), ETIMEDOUT and EINTR all send the caller back to recheck.
  ::syscall(SYS_futex_waitv, vector, static_cast<unsigned>(count), 0u, deadline, CLOCK_MONOTONIC);
}

timespec MonotonicAfter(std::uint32_t ms) {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  // For 1500 ms this adds 1 second and 500,000,000 ns; a sum of a full second or more is carried
  // over below.
  t.tv_sec += ms / 1000;
  t.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

bool MonotonicReached(const timespec& deadline) {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

}  // namespace platform::detail

#include "platform/kernel/Waitable.h"

#include <array>

#include "platform/kernel/Futex.h"

namespace platform {
namespace detail {
namespace {

constexpr DWORD kRecheckMs = 100;

bool Earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

// Each pass reads every object's word, then tries the objects; a pass that takes nothing sleeps
// until a word differs from what it read, so a signal between the read and the sleep is never
// missed.
DWORD WaitForObjects(std::span<Waitable* const> objects, bool all, DWORD timeoutMs) {
  using TryResult = Waitable::TryResult;
  const std::size_t count = objects.size();
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return WAIT_FAILED;
  for (std::size_t i = 0; i < count; ++i) {
    if (!objects[i] || !objects[i]->WaitIdentity()) return WAIT_FAILED;
    if (all) {
      for (std::size_t j = 0; j < i; ++j) {
        if (objects[j]->WaitIdentity() == objects[i]->WaitIdentity()) return WAIT_FAILED;
      }
    }
  }
  const bool timed = timeoutMs != INFINITE;
  const timespec deadline = timed ? MonotonicAfter(timeoutMs) : timespec{};
  std::array<FutexWait, MAXIMUM_WAIT_OBJECTS> waits{};
  std::array<TryResult, MAXIMUM_WAIT_OBJECTS> taken{};

  for (;;) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto* word = objects[i]->WaitWord();
      waits[i] = {word, word->load(std::memory_order_acquire)};
    }
    bool recheck = false;
    if (!all) {
      for (std::size_t i = 0; i < count; ++i) {
        switch (objects[i]->TryAcquire()) {
          case TryResult::Acquired: return WAIT_OBJECT_0 + static_cast<DWORD>(i);
          case TryResult::Abandoned: return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
          case TryResult::Failed: return WAIT_FAILED;
          case TryResult::Busy: recheck = recheck || objects[i]->RecheckWhileBusy(); break;
        }
      }
    } else {
      std::size_t got = 0;
      bool failed = false;
      for (; got < count; ++got) {
        taken[got] = objects[got]->TryAcquire();
        if (taken[got] == TryResult::Busy) recheck = objects[got]->RecheckWhileBusy();
        if (taken[got] == TryResult::Failed) failed = true;
        if (taken[got] == TryResult::Busy || taken[got] == TryResult::Failed) break;
      }
      if (got == count) {
        for (std::size_t i = 0; i < count; ++i) {
          if (taken[i] == TryResult::Abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
        }
        return WAIT_OBJECT_0;
      }
      while (got > 0) {
        --got;
        objects[got]->UndoAcquire(taken[got]);
      }
      if (failed) return WAIT_FAILED;
    }

    if (timed && MonotonicReached(deadline)) return WAIT_TIMEOUT;
    timespec until = deadline;
    if (recheck) {
      const timespec slice = MonotonicAfter(kRecheckMs);
      if (!timed || Earlier(slice, deadline)) until = slice;
    }
    FutexWaitAny(waits.data(), count, (timed || recheck) ? &until : nullptr);
  }
}

}  // namespace detail

DWORD WaitForAny(std::span<Waitable* const> objects, DWORD timeoutMs) {
  return detail::WaitForObjects(objects, false, timeoutMs);
}

DWORD WaitForAny(std::initializer_list<Waitable*> objects, DWORD timeoutMs) {
  return detail::WaitForObjects(std::span<Waitable* const>(objects.begin(), objects.size()), false, timeoutMs);
}

DWORD WaitForAll(std::span<Waitable* const> objects, DWORD timeoutMs) {
  return detail::WaitForObjects(objects, true, timeoutMs);
}

DWORD WaitForAll(std::initializer_list<Waitable*> objects, DWORD timeoutMs) {
  return detail::WaitForObjects(std::span<Waitable* const>(objects.begin(), objects.size()), true, timeoutMs);
}

}  // namespace platform

/*
 * Waits for several objects with one loop: it reads each object's futex word, makes a non-blocking
 * pass over the objects, and sleeps on those words when the pass took nothing. The public
 * functions differ only in the flag that picks the pass, which either takes the first signalled
 * object or takes the whole set and gives back a partial one. Inside the loop WAIT_TIMEOUT from a
 * pass means just that nothing was taken; it becomes the caller's result once the deadline has
 * been reached.
 */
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

class WaitEngine {
 public:
  static DWORD Wait(std::span<Waitable* const> objects, bool all, DWORD timeoutMs);

 private:
  using TryResult = Waitable::TryResult;
  static DWORD TryAny(std::span<Waitable* const> objects, bool& recheck);
  static DWORD TryAll(std::span<Waitable* const> objects, bool& recheck);
  static bool ValidObjects(std::span<Waitable* const> objects, bool all);
};

// A pass that takes nothing returns WAIT_TIMEOUT; `recheck` tells whether a busy object needs
// a look even without a wake.
DWORD WaitEngine::TryAny(std::span<Waitable* const> objects, bool& recheck) {
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Returning in mid-pass leaves nothing to undo, since the objects before this one were all
    // busy.
    switch (objects[i]->TryAcquire()) {
      case TryResult::Acquired: return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      case TryResult::Abandoned: return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
      case TryResult::Failed: return WAIT_FAILED;
      case TryResult::Busy: recheck = recheck || objects[i]->RecheckWhileBusy(); break;
    }
  }
  return WAIT_TIMEOUT;
}

// Takes the objects in index order; at the first busy one gives back what it took.
DWORD WaitEngine::TryAll(std::span<Waitable* const> objects, bool& recheck) {
  // Kept per object because UndoAcquire must be told whether the object came to us as abandoned.
  std::array<TryResult, MAXIMUM_WAIT_OBJECTS> taken{};
  std::size_t got = 0;
  for (; got < objects.size(); ++got) {
    taken[got] = objects[got]->TryAcquire();
    if (taken[got] == TryResult::Busy || taken[got] == TryResult::Failed) break;
  }
  if (got == objects.size()) {
    // All objects are held here, so an abandonment changes only the result: {Acquired, Abandoned,
    // Abandoned} gives WAIT_ABANDONED_0 + 1.
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (taken[i] == TryResult::Abandoned) return WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    }
    return WAIT_OBJECT_0;
  }
  const bool failed = taken[got] == TryResult::Failed;
  recheck = !failed && objects[got]->RecheckWhileBusy();
  // Entry `got` itself was not taken, so with got == 2 this gives back object 1, then object 0.
  while (got > 0) {
    --got;
    objects[got]->UndoAcquire(taken[got]);
  }
  return failed ? WAIT_FAILED : WAIT_TIMEOUT;
}

bool WaitEngine::ValidObjects(std::span<Waitable* const> objects, bool all) {
  if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) return false;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (!objects[i] || !objects[i]->WaitIdentity()) return false;
    // Identities are compared, not pointers, so two handles to one object count as a duplicate.
    // Only a wait for all rejects them.
    for (std::size_t j = 0; all && j < i; ++j) {
      if (objects[j]->WaitIdentity() == objects[i]->WaitIdentity()) return false;
    }
  }
  return true;
}

// Each pass reads every object's word, then tries the objects; a pass that takes nothing sleeps
// until a word differs from what it read, so a signal between the read and the sleep is never
// missed.
DWORD WaitEngine::Wait(std::span<Waitable* const> objects, bool all, DWORD timeoutMs) {
  if (!ValidObjects(objects, all)) return WAIT_FAILED;
  const bool timed = timeoutMs != INFINITE;
  // Fixed once before the loop, so passes that take nothing do not lengthen the wait.
  const timespec deadline = timed ? MonotonicAfter(timeoutMs) : timespec{};
  std::array<FutexWait, MAXIMUM_WAIT_OBJECTS> waits{};
  for (;;) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
      waits[i].word = objects[i]->WaitWord();
      waits[i].expected = objects[i]->ArmWaitWord();
    }
    bool recheck = false;
    const DWORD result = all ? TryAll(objects, recheck) : TryAny(objects, recheck);
    if (result != WAIT_TIMEOUT) return result;
    // Tested after the pass, so a time-out of 0 still tries the objects once.
    if (timed && MonotonicReached(deadline)) return WAIT_TIMEOUT;
    timespec until = deadline;
    if (recheck) {
      // With a time-out of 250 ms and a busy mutex the sleeps last at most about 100, 100 and 50
      // ms.
      const timespec slice = MonotonicAfter(kRecheckMs);
      if (!timed || Earlier(slice, deadline)) until = slice;
    }
    FutexWaitAny(waits.data(), objects.size(), (timed || recheck) ? &until : nullptr);
  }
}

}  // namespace detail

DWORD WaitForAny(std::span<Waitable* const> objects, DWORD timeoutMs) {
  return detail::WaitEngine::Wait(objects, false, timeoutMs);
}

DWORD WaitForAny(std::initializer_list<Waitable*> objects, DWORD timeoutMs) {
  return detail::WaitEngine::Wait(std::span<Waitable* const>(objects.begin(), objects.size()), false, timeoutMs);
}

DWORD WaitForAll(std::span<Waitable* const> objects, DWORD timeoutMs) {
  return detail::WaitEngine::Wait(objects, true, timeoutMs);
}

DWORD WaitForAll(std::initializer_list<Waitable*> objects, DWORD timeoutMs) {
  return detail::WaitEngine::Wait(std::span<Waitable* const>(objects.begin(), objects.size()), true, timeoutMs);
}

}  // namespace platform

#include "platform/kernel/NamedMutex.h"

#include <cerrno>

#include <pthread.h>

#include "platform/base/LastError.h"
#include "platform/kernel/Futex.h"

namespace platform {
namespace {

// The release count of a mutex moves in steps of 2; bit 0 tells that a multi-object wait may
// sleep on it.
constexpr std::uint32_t kSleepersArmed = 1;
constexpr std::uint32_t kReleaseStep = 2;

// Notes the calling thread as the owner, one level deeper. The owner is kept beside the mutex so
// that a release by another thread is refused without asking the mutex, which only its owner
// may unlock.
void NoteOwner(detail::MutexState& state, bool fresh) {
  const std::uint32_t self = GetCurrentThreadId();
  if (!fresh && state.owner.load(std::memory_order_relaxed) == self) {
    ++state.depth;
    return;
  }
  state.owner.store(self, std::memory_order_relaxed);
  state.depth = 1;
}

DWORD FinishLock(detail::MutexState& state, int rc) {
  switch (rc) {
    case 0:
      NoteOwner(state, false);
      // The flag is set only while the mutex is free, by a holder that had to give back an
      // abandoned mutex without using it; the abandonment passes on to this owner.
      return state.abandoned.exchange(0, std::memory_order_acq_rel) != 0 ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    case EOWNERDEAD:
      pthread_mutex_consistent(&state.mutex);
      NoteOwner(state, true);  // the owner that died left its id and count behind
      state.abandoned.store(0, std::memory_order_relaxed);
      return WAIT_ABANDONED_0;
    case EBUSY:
    case ETIMEDOUT:
      return WAIT_TIMEOUT;
    default:  // EAGAIN (recursion count exhausted), ENOTRECOVERABLE
      return WAIT_FAILED;
  }
}

void InitialiseMutex(detail::ObjectHeader& header, InitialOwner owner) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&header.mutex.mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  header.mutex.releaseSeq.store(0, std::memory_order_relaxed);
  header.mutex.abandoned.store(0, std::memory_order_relaxed);
  header.mutex.owner.store(0, std::memory_order_relaxed);
  header.mutex.depth = 0;
  // Taken before the object is published, so no other process can get in first. Nobody else can
  // see the mutex yet, so a try always succeeds; unlike a blocking lock taken while the object
  // table is locked, it orders this mutex after no other lock.
  if (owner == InitialOwner::Yes && pthread_mutex_trylock(&header.mutex.mutex) == 0) NoteOwner(header.mutex, true);
}

}  // namespace

LONG NamedMutex::Adopt(const detail::ObjectResult& result) {
  m_object = detail::ObjectRef(result.object);
  m_existed = result.existed;
  return result.error;
}

LONG NamedMutex::Create(std::string_view name, InitialOwner owner) {
  Close();
  return Adopt(detail::CreateObject(detail::ObjectKind::Mutex, name, 0,
                                    [owner](detail::ObjectHeader& h) { InitialiseMutex(h, owner); }));
}

LONG NamedMutex::Open(std::string_view name) {
  Close();
  return Adopt(detail::OpenObject(detail::ObjectKind::Mutex, name));
}

DWORD NamedMutex::Wait(DWORD timeoutMs) {
  if (!m_object) return WAIT_FAILED;
  detail::MutexState& state = State();
  int rc;
  if (timeoutMs == 0) {
    rc = pthread_mutex_trylock(&state.mutex);
  } else if (timeoutMs == INFINITE) {
    rc = pthread_mutex_lock(&state.mutex);
  } else {
    const timespec deadline = detail::MonotonicAfter(timeoutMs);
    rc = pthread_mutex_clocklock(&state.mutex, CLOCK_MONOTONIC, &deadline);
  }
  return FinishLock(state, rc);
}

bool NamedMutex::Release() {
  if (!m_object) return false;
  detail::MutexState& state = State();
  if (state.owner.load(std::memory_order_relaxed) != GetCurrentThreadId()) return false;  // not the owner
  const bool last = --state.depth == 0;
  if (last) state.owner.store(0, std::memory_order_relaxed);
  if (pthread_mutex_unlock(&state.mutex) != 0) {
    if (last) state.owner.store(GetCurrentThreadId(), std::memory_order_relaxed);
    ++state.depth;
    return false;
  }
  // Multi-object waits sleep on this word rather than on the mutex itself. The count moves on
  // in any case, so a wait that armed the word before this release never sleeps past it; the
  // wake, a system call, is made only when a wait armed it. Waits of one mutex alone sleep
  // in the mutex's own futex, which the unlock above woke when they were there.
  std::uint32_t seen = state.releaseSeq.load(std::memory_order_relaxed);
  while (!state.releaseSeq.compare_exchange_weak(seen, (seen + kReleaseStep) & ~kSleepersArmed,
                                                 std::memory_order_acq_rel, std::memory_order_relaxed)) {
  }
  if (seen & kSleepersArmed) detail::FutexWakeAll(&state.releaseSeq);
  return true;
}

const std::atomic<std::uint32_t>* NamedMutex::WaitWord() const { return &State().releaseSeq; }

std::uint32_t NamedMutex::ArmWaitWord() {
  // Set before the wait's try, so a release after the try sees it and wakes the sleeper.
  return State().releaseSeq.fetch_or(kSleepersArmed, std::memory_order_acq_rel) | kSleepersArmed;
}

Waitable::TryResult NamedMutex::TryAcquire() {
  switch (FinishLock(State(), pthread_mutex_trylock(&State().mutex))) {
    case WAIT_OBJECT_0: return TryResult::Acquired;
    case WAIT_ABANDONED_0: return TryResult::Abandoned;
    case WAIT_TIMEOUT: return TryResult::Busy;
    default: return TryResult::Failed;
  }
}

void NamedMutex::UndoAcquire(TryResult taken) {
  if (taken == TryResult::Abandoned) State().abandoned.store(1, std::memory_order_release);
  if (taken == TryResult::Acquired || taken == TryResult::Abandoned) Release();
}

}  // namespace platform

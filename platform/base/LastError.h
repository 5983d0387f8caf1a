#pragma once
// The calling thread's last-error code and its thread id, shared by every platform module so
// that a code set by one module reads the same through another (GetLastError after a failed
// SendMessageTimeout, for example). Thread ids are the kernel's thread ids (gettid), the
// numbers GetWindowThreadProcessId returns and PostThreadMessage takes.

#include <pthread.h>
#include <unistd.h>

#include "platform/base/Win32.h"

namespace platform {

namespace detail {
inline thread_local DWORD t_lastError = 0;
inline thread_local DWORD t_threadId = 0;
}  // namespace detail

// Any thread; the code of the last failing platform call of this thread.
inline DWORD GetLastError() { return detail::t_lastError; }
inline void SetLastError(DWORD error) { detail::t_lastError = error; }

// Any thread; never 0. gettid is a real system call and message paths ask for the id of every
// message, so it is kept per thread (and forgotten in the child of a fork, whose thread differs).
inline DWORD GetCurrentThreadId() {
  if (detail::t_threadId == 0) {
    static const bool forkHandler = ::pthread_atfork(nullptr, nullptr, [] { detail::t_threadId = 0; }) == 0;
    (void)forkHandler;
    detail::t_threadId = static_cast<DWORD>(::gettid());
  }
  return detail::t_threadId;
}

}  // namespace platform

#pragma once
// The calling thread's last-error code and its thread id, shared by every platform module so
// that a code set by one module reads the same through another (GetLastError after a failed
// SendMessageTimeout, for example). Thread ids are the kernel's thread ids (gettid), the
// numbers GetWindowThreadProcessId returns and PostThreadMessage takes.

#include <unistd.h>

#include "platform/base/Win32.h"

namespace platform {

namespace detail {
inline thread_local DWORD t_lastError = 0;
}  // namespace detail

// Any thread; the code of the last failing platform call of this thread.
inline DWORD GetLastError() { return detail::t_lastError; }
inline void SetLastError(DWORD error) { detail::t_lastError = error; }

// Any thread; never 0.
inline DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }

}  // namespace platform

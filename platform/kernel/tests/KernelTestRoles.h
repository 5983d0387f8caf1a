#pragma once
// What the kernel tests share: the exit codes of their child roles and the bound of a wait
// that is meant to succeed.
#include "platform/base/Win32.h"

namespace platform::testing {

inline constexpr int kAcquired = 10;
inline constexpr int kAbandoned = 11;
inline constexpr int kBusy = 12;
inline constexpr int kNoObject = 13;

inline constexpr DWORD kLongWait = 20000;

}  // namespace platform::testing

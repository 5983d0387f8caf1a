#pragma once
// Exit codes of the child roles the kernel tests share.

namespace platform::testing {

inline constexpr int kAcquired = 10;
inline constexpr int kAbandoned = 11;
inline constexpr int kBusy = 12;
inline constexpr int kNoObject = 13;

}  // namespace platform::testing

#pragma once
// Pumping the test thread's message queue: what is sent and posted to its windows is handled
// while the test waits for a condition.

#include <algorithm>
#include <chrono>
#include <functional>

#include "platform/bus/Bus.h"

namespace tamrel::testing {

// Handles this thread's messages until done() holds; false when timeoutMs passed first. Sleeps
// on the queue between looks, so a message wakes it at once.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    platform::MSG msg;
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    platform::MsgWaitForDescriptors({}, static_cast<platform::DWORD>(std::min<long long>(left.count(), 100)));
  }
}

}  // namespace tamrel::testing

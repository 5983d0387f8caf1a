#pragma once
// Helpers of the bus tests: pumping until a condition holds, handles on command lines, and the
// messages the test windows understand.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "MessagePump.h"
#include "platform/bus/Bus.h"

namespace platform::bustest {

// Messages of the echo window (tests/ProcessTest.cpp and friends).
inline constexpr UINT kReady = WM_APP + 1;           // posted to the parent: wParam thread, lParam window
inline constexpr UINT kAddOne = WM_USER + 1;         // reply lParam + 1
inline constexpr UINT kSleepThenReply = WM_USER + 2; // sleeps wParam ms (marks a file first), replies 7
inline constexpr UINT kAskBack = WM_USER + 3;        // replies SendMessage(wParam, kAddOne, 0, lParam) * 10
inline constexpr UINT kRelay = WM_USER + 4;          // replies SendMessage(wParam, kAskBack, lParam, 5) + 1000
inline constexpr UINT kStopPumping = WM_USER + 5;    // posted: the thread stops looking at its queue
inline constexpr UINT kSenderPid = WM_USER + 6;      // replies the sender's process id
inline constexpr UINT kQuitChild = WM_USER + 7;      // posted: ends the echo process
inline constexpr UINT kGotBroadcast = WM_APP + 2;    // posted to the parent: wParam how, lParam window
inline constexpr UINT kFlushed = WM_APP + 3;         // posted to the parent: lParam window

using tamrel::testing::PumpUntil;

inline std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

inline std::uint64_t ParseHex(const std::string& text) { return std::stoull(text, nullptr, 16); }

inline long long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace platform::bustest

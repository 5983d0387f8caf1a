#pragma once
// Helpers of the suite-message and server-link tests: windows that record what reaches them,
// pumping the test thread's queue, and ready files through which child processes hand over their
// window handles.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "MessagePump.h"
#include "TestSupport.h"
#include "platform/bus/Bus.h"

namespace linktest {

using platform::HWND;

using tamrel::testing::PumpUntil;

inline std::string Hex(HWND hwnd) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", hwnd);
  return text;
}

inline HWND ParseHex(const std::string& text) { return static_cast<HWND>(std::stoul(text, nullptr, 16)); }

inline std::string ReadyFile(const std::string& name) { return (tamrel::testing::TempRoot() / name).string(); }

// Writes the file's content atomically (rename), so a reader never sees half of it.
inline void WriteReady(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".part";
  tamrel::testing::WriteFile(temporary, text);
  std::filesystem::rename(temporary, path);
}

// Waits for a child's ready file and returns its content; empty on time-out.
inline std::string WaitReady(const std::string& path, int timeoutMs = 20000) {
  std::string text;
  tamrel::testing::WaitUntil(
      [&] {
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return false;
        text = tamrel::testing::ReadFile(path);
        return true;
      },
      timeoutMs);
  return text;
}

// A top-level window of the test thread that records every message it gets.
class Recorder {
 public:
  struct Message {
    platform::UINT message;
    platform::WPARAM wParam;
    platform::LPARAM lParam;
  };
  explicit Recorder(const std::string& title = "Recorder",
                    std::function<platform::LRESULT(platform::UINT, platform::WPARAM, platform::LPARAM)> answer = {})
      : m_answer(std::move(answer)) {
    m_hwnd = platform::CreateWindow("TestRecorder", title, [this](HWND, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
      m_messages.push_back({m, w, l});
      return m_answer ? m_answer(m, w, l) : 0;
    });
  }
  ~Recorder() {
    if (m_hwnd) platform::DestroyWindow(m_hwnd);
  }
  HWND Hwnd() const { return m_hwnd; }
  std::size_t Count(platform::UINT message, platform::WPARAM wParam) const {
    return static_cast<std::size_t>(std::count_if(m_messages.begin(), m_messages.end(),
                                                  [&](const Message& x) { return x.message == message && x.wParam == wParam; }));
  }
  const Message* Last(platform::UINT message) const {
    for (auto it = m_messages.rbegin(); it != m_messages.rend(); ++it) {
      if (it->message == message) return &*it;
    }
    return nullptr;
  }
  std::vector<Message> m_messages;

 private:
  std::function<platform::LRESULT(platform::UINT, platform::WPARAM, platform::LPARAM)> m_answer;
  HWND m_hwnd = 0;
};

// Pumps the calling thread's queue for ever (children until they are killed or told to end).
inline void PumpForever(const std::function<bool()>& stop = {}) {
  for (;;) {
    platform::MSG msg;
    while (platform::PeekMessage(&msg, 0, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(&msg);
    if (stop && stop()) return;
    platform::MsgWaitForDescriptors({}, 200);
  }
}

}  // namespace linktest

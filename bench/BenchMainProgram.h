#pragma once
// The main program's part in the road benchmarks: its window on a thread of its own with the
// server link open, the capture window the capture process of one device announces (handed to
// whoever asks for it, the detector or the frame relay), and counts of the status reports and of
// the viewers' arrivals and departures it hears.
#include <atomic>
#include <future>
#include <thread>

#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

namespace bench::road {

class MainProgram {
 public:
  explicit MainProgram(int device) {
    std::promise<void> ready;
    m_thread = std::thread([this, &ready, device] {
      using platform::HWND;
      m_main = platform::CreateWindow(
          "BenchMainProgram", "Tamrel",
          [this, device](HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
            if (m == WM_TAMREL_GET_PARAM && w == kParamCaptureWindow) {
              return l == device ? static_cast<platform::LRESULT>(m_capture.load()) : 0;
            }
            if (m == WM_TAMREL_IDENTIFY) {
              if (w == MakeIdentifyWord(ModuleKind::VideoCapture, device)) m_capture = static_cast<HWND>(l);
              return 0;
            }
            if (m == WM_TAMREL_SET_STATUS || m == WM_TAMREL_ADDUSER || m == WM_TAMREL_DELUSER) {
              ++(m == WM_TAMREL_SET_STATUS ? m_statuses : m == WM_TAMREL_ADDUSER ? m_added : m_removed);
              return 0;
            }
            if (m == WM_TAMREL_PING_PONG) return static_cast<platform::LRESULT>(h);
            if (m == platform::WM_CLOSE) {
              platform::DestroyWindow(h);
              platform::PostQuitMessage(0);
              return 0;
            }
            return platform::DefWindowProc(h, m, w, l);
          });
      ready.set_value();
      platform::MSG msg;
      while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
    });
    ready.get_future().wait();
    m_opened = m_link.Open(m_main, 0, 1, kServerLinkWindowClient, 0, true) == kServerLinkOpened;
  }
  ~MainProgram() {
    m_link.Close();
    platform::PostMessage(m_main, platform::WM_CLOSE, 0, 0);
    m_thread.join();
  }
  MainProgram(const MainProgram&) = delete;
  MainProgram& operator=(const MainProgram&) = delete;

  platform::HWND Window() const { return m_main; }
  platform::HWND Capture() const { return m_capture; }
  // Before a new capture process starts: its window is the one to wait for.
  void ForgetCapture() { m_capture = 0; }
  bool Opened() const { return m_opened; }
  int Statuses() const { return m_statuses; }
  int Added() const { return m_added; }
  int Removed() const { return m_removed; }

 private:
  std::thread m_thread;
  platform::HWND m_main = 0;
  std::atomic<platform::HWND> m_capture{0};
  std::atomic<int> m_statuses{0}, m_added{0}, m_removed{0};
  CServerLink m_link;
  bool m_opened = false;
};

}  // namespace bench::road

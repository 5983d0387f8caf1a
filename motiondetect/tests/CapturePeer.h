#pragma once
// The peers of a detection engine in one test process: a "main program" window that answers
// WM_TAMREL_GET_PARAM (8, device) and records the status reports, the server link it is known
// by, and a capture window that takes frame clients and answers frame requests from a script.
// Both windows live on a thread of their own, as the peers' processes would. With
// CaptureSide::Process the main window names instead the capture window that a capture process
// of the device announced with WM_TAMREL_IDENTIFY.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "motiondetect/DetectorMessages.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"

namespace motdet_test {

using platform::DWORD;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WPARAM;

class CapturePeer {
 public:
  static constexpr platform::WORD kClientId = 5;
  static constexpr DWORD kReady = kClientId;
  static constexpr DWORD kNoFrameYet = 0xFFFF0000u;

  struct Status {
    WPARAM word;
    LPARAM profile;
  };
  // One answer to WM_CAPTURE_GET_FRAME: the reply word, and what to do before replying.
  struct Step {
    DWORD reply = kReady;
    std::function<void()> before;
  };

  enum class CaptureSide { InTest, Process };

  explicit CapturePeer(int device, CaptureSide side = CaptureSide::InTest) : m_device(device), m_side(side) {
    std::promise<void> ready;
    m_thread = std::thread([this, &ready] {
      m_main = platform::CreateWindow("TestMainProgram", "Tamrel", [this](HWND h, UINT m, WPARAM w, LPARAM l) {
        return OnMain(h, m, w, l);
      });
      m_capture = platform::CreateWindow("TestCapture", "tmvidcap", [this](HWND h, UINT m, WPARAM w, LPARAM l) {
        return OnCapture(h, m, w, l);
      });
      ready.set_value();
      platform::MSG msg;
      while (platform::GetMessage(&msg, 0, 0, 0) > 0) platform::DispatchMessage(&msg);
    });
    ready.get_future().wait();
    EXPECT_EQ(m_link.Open(m_main, 0, 1, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  }

  ~CapturePeer() {
    m_link.Close();
    Release();
    platform::PostMessage(m_main, platform::WM_CLOSE, 0, 0);
    if (m_thread.joinable()) m_thread.join();
  }

  HWND MainWindow() const { return m_main; }
  HWND CaptureWindow() const { return m_capture; }
  // The window a capture process of the device announced (0 before).
  HWND AnnouncedCapture() const { return m_announcedCapture; }

  void Push(Step step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_steps.push_back(std::move(step));
  }
  // What a frame request gets when no step is queued (by default: no frame yet).
  void SetDefault(Step step) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = std::move(step);
  }
  // The windows that announced themselves with WM_TAMREL_IDENTIFY (wParam, lParam).
  std::vector<Status> Identified() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_identified;
  }
  std::vector<Status> IdentifiedAs(WPARAM word) const {
    std::vector<Status> found;
    for (const Status& s : Identified())
      if (s.word == word) found.push_back(s);
    return found;
  }
  // The test clock's tick at which each status report arrived.
  std::vector<DWORD> StatusTicks() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statusTicks;
  }
  // The capture process ends: its window goes, and the main program knows none for the device.
  void CloseCapture() { platform::SendMessage(m_main, WM_CAPTURE_PROCESS, 0, 0); }
  // Whether the main program names the capture window (it forgets it once it saw the process end).
  void SetCaptureKnown(bool known) { m_captureKnown = known; }
  // A new capture process of the device: a new window, which the main program names.
  void OpenCapture() { platform::SendMessage(m_main, WM_CAPTURE_PROCESS, 1, 0); }
  // ADD_CLIENT is refused until this many milliseconds after the first one (-1: always).
  void AcceptAfter(int ms) { m_acceptAfterMs = ms; }
  // The next GET_FRAME waits in its handler until Release (and says so through Entered).
  void HoldNextRequest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hold = true;
    m_released = false;
    m_entered = false;
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_entered; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_released = true;
    }
    m_changed.notify_all();
  }

  int AddClients() const { return m_addClients; }
  int RemoveClients() const { return m_removeClients; }
  int FrameRequests() const { return m_frameRequests; }
  // Counts the notices this thread's posts brought so far.
  int NewFrameNotices() {
    Sync();
    return m_newFrames;
  }
  LPARAM LastRequestInput() const { return m_lastInput; }
  std::vector<Status> Statuses() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_statuses;
  }
  // The WM_TAMREL_UPDATE_PROFILE reports (wParam, profile id).
  std::vector<Status> Updates() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_updates;
  }
  std::vector<WPARAM> StatusWords() const {
    std::vector<WPARAM> words;
    for (const Status& s : Statuses()) words.push_back(s.word);
    return words;
  }
  // Waits until the window thread has handled what this thread posted to it before.
  void Sync() {
    const int mark = ++m_syncPosted;
    platform::PostMessage(m_main, WM_SYNC, static_cast<WPARAM>(mark), 0);
    EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return m_syncSeen >= mark; }, 10000));
  }

 private:
  static constexpr UINT WM_SYNC = platform::WM_USER + 77;
  static constexpr UINT WM_CAPTURE_PROCESS = platform::WM_USER + 78;  // wParam 0 ends it, 1 starts one

  LRESULT OnMain(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TAMREL_GET_PARAM && wParam == kParamCaptureWindow) {
      if (lParam != m_device || !m_captureKnown) return 0;
      return static_cast<LRESULT>(m_side == CaptureSide::InTest ? m_capture.load() : m_announcedCapture.load());
    }
    if (message == WM_TAMREL_SET_STATUS) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_statuses.push_back({wParam, lParam});
      m_statusTicks.push_back(platform::GetTickCount());
      return 0;
    }
    if (message == WM_TAMREL_IDENTIFY) {
      if (wParam == MakeIdentifyWord(ModuleKind::VideoCapture, m_device)) m_announcedCapture = static_cast<HWND>(lParam);
      std::lock_guard<std::mutex> lock(m_mutex);
      m_identified.push_back({wParam, lParam});
      return 0;
    }
    if (message == WM_TAMREL_UPDATE_PROFILE) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_updates.push_back({wParam, lParam});
      return 0;
    }
    if (message == WM_TAMREL_PING_PONG) return static_cast<LRESULT>(hwnd);  // the main program answers with its window
    if (message == WM_SYNC) {
      m_syncSeen = static_cast<int>(wParam);
      return 0;
    }
    if (message == WM_CAPTURE_PROCESS) {
      if (m_capture != 0) platform::DestroyWindow(m_capture);
      m_capture = 0;
      if (wParam != 0) {
        m_capture = platform::CreateWindow("TestCapture", "tmvidcap", [this](HWND h, UINT m, WPARAM w, LPARAM l) {
          return OnCapture(h, m, w, l);
        });
      }
      return 0;
    }
    if (message == WM_MOTDET_NEW_FRAME) {
      ++m_newFrames;
      return 0;
    }
    if (message == platform::WM_CLOSE) {
      if (m_capture != 0) platform::DestroyWindow(m_capture);
      platform::DestroyWindow(hwnd);
      platform::PostQuitMessage(0);
      return 0;
    }
    return platform::DefWindowProc(hwnd, message, wParam, lParam);
  }

  LRESULT OnCapture(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_CAPTURE_ADD_CLIENT: {
        const auto now = std::chrono::steady_clock::now();
        if (!m_firstAdd) m_firstAdd = now;
        const int after = m_acceptAfterMs;
        if (after < 0 || now - *m_firstAdd < std::chrono::milliseconds(after)) return static_cast<LRESULT>(kNoFrameYet);
        ++m_addClients;
        m_lastInput = static_cast<LPARAM>(wParam);
        EXPECT_EQ(static_cast<DWORD>(lParam), kMotionDetectorClientTag);
        return kClientId;
      }
      case WM_CAPTURE_REMOVE_CLIENT:
        ++m_removeClients;
        return 0;
      case WM_CAPTURE_GET_FRAME: {
        ++m_frameRequests;
        m_lastInput = lParam;
        std::optional<Step> step;
        {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (m_hold) {
            m_hold = false;
            m_entered = true;
            m_changed.notify_all();
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_released; });
          }
          if (!m_steps.empty()) {
            step = std::move(m_steps.front());
            m_steps.pop_front();
          } else if (m_default) {
            step = m_default;
          }
        }
        if (!step) return static_cast<LRESULT>(kNoFrameYet);
        if (step->before) step->before();
        return static_cast<LRESULT>(step->reply);
      }
      default:
        return platform::DefWindowProc(hwnd, message, wParam, lParam);
    }
  }

  const int m_device;
  const CaptureSide m_side;
  std::atomic<HWND> m_announcedCapture{0};
  std::thread m_thread;
  HWND m_main = 0;
  std::atomic<HWND> m_capture{0};
  std::atomic<bool> m_captureKnown{true};
  CServerLink m_link;

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Step> m_steps;
  std::optional<Step> m_default;
  std::vector<Status> m_statuses;
  std::vector<DWORD> m_statusTicks;
  std::vector<Status> m_identified;
  std::vector<Status> m_updates;
  bool m_hold = false;
  bool m_entered = false;
  bool m_released = false;
  std::atomic<int> m_acceptAfterMs{0};
  std::optional<std::chrono::steady_clock::time_point> m_firstAdd;
  std::atomic<int> m_syncPosted{0};
  std::atomic<int> m_syncSeen{0};
  std::atomic<int> m_addClients{0};
  std::atomic<int> m_removeClients{0};
  std::atomic<int> m_frameRequests{0};
  std::atomic<int> m_newFrames{0};
  std::atomic<LPARAM> m_lastInput{-1};
};

}  // namespace motdet_test

// Many threads of two processes sending to the same windows at once: every message is answered,
// however the senders' pushes and the target thread's wake-ups interleave.
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "TestSupport.h"
#include "platform/bus/Bus.h"

namespace platform::bustest {
namespace {

using tamrel::testing::Process;
using tamrel::testing::SpawnChild;

constexpr UINT kCount = WM_USER + 20;         // replies how many kAddOne the window answered
constexpr UINT kSendersDone = WM_APP + 10;    // posted to the parent: wParam messages answered
constexpr int kThreadsPerProcess = 4;
constexpr int kMessagesPerTarget = 1000;
constexpr UINT kSendTimeoutMs = 10000;
// Far beyond what the messages take; a lost wake-up makes each wait for a poll slice instead.
constexpr int kAllAnsweredMs = 120000;

// A thread that owns one window, which answers kAddOne and counts what it answered, and pumps
// its queue until kQuitChild.
class CountingWindow {
 public:
  CountingWindow() {
    std::promise<HWND> started;
    auto future = started.get_future();
    m_thread = std::thread([this, &started] {
      HWND hwnd = CreateWindow("CountingWindow", "", [this](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
        if (m == kAddOne) {
          ++m_answered;
          return l + 1;
        }
        if (m == kCount) return m_answered;
        if (m == kQuitChild) PostQuitMessage(0);
        return 0;
      });
      started.set_value(hwnd);
      MSG msg;
      while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    });
    m_hwnd = future.get();
  }
  ~CountingWindow() {
    if (!m_thread.joinable()) return;
    PostMessage(m_hwnd, kQuitChild, 0, 0);
    m_thread.join();
  }
  // Until another thread or process tells the window to quit.
  void WaitForQuit() { m_thread.join(); }
  HWND Hwnd() const { return m_hwnd; }

 private:
  std::thread m_thread;
  HWND m_hwnd = 0;
  LRESULT m_answered = 0;  // the window's thread only
};

// Threads that each send kMessagesPerTarget timed messages to every target in turn, and count
// the replies that came back right.
class Senders {
 public:
  explicit Senders(std::vector<HWND> targets) {
    for (int t = 0; t < kThreadsPerProcess; ++t) {
      m_threads.emplace_back([this, targets] {
        for (int i = 0; i < kMessagesPerTarget && !m_stop; ++i) {
          for (HWND target : targets) {
            DWORD_PTR reply = 0;
            if (SendMessageTimeout(target, kAddOne, 0, i, SMTO_NORMAL, kSendTimeoutMs, &reply) &&
                reply == static_cast<DWORD_PTR>(i + 1)) {
              ++m_answered;
            }
          }
        }
        ++m_finished;
      });
    }
  }
  ~Senders() { Join(); }
  bool Finished() const { return m_finished == kThreadsPerProcess; }
  long Join() {
    m_stop = true;
    for (auto& t : m_threads) {
      if (t.joinable()) t.join();
    }
    return m_answered;
  }

 private:
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_stop{false};
  std::atomic<long> m_answered{0};
  std::atomic<int> m_finished{0};
};

// args: the parent's window, the parent's counting window. Makes a counting window of its own,
// reports it, sends to both, reports the count answered, and ends when its window is told to.
TAMREL_CHILD(ConcurrentSenders) {
  const HWND parent = static_cast<HWND>(ParseHex(args.at(0)));
  const HWND theirs = static_cast<HWND>(ParseHex(args.at(1)));
  CountingWindow own;
  if (!PostMessage(parent, kReady, 0, static_cast<LPARAM>(own.Hwnd()))) return 1;
  long answered = 0;
  {
    Senders senders({own.Hwnd(), theirs});
    while (!senders.Finished()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    answered = senders.Join();
  }
  if (!PostMessage(parent, kSendersDone, static_cast<WPARAM>(answered), 0)) return 2;
  own.WaitForQuit();
  return 0;
}

TEST(Concurrency, EveryMessageOfManySendersInTwoProcessesIsAnswered) {
  CountingWindow ours;
  HWND theirs = 0;
  long childAnswered = -1;
  HWND self = CreateWindow("ConcurrencyParent", "", [&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == kReady) theirs = static_cast<HWND>(l);
    if (m == kSendersDone) childAnswered = static_cast<long>(w);
    return 0;
  });
  ASSERT_NE(self, 0u);
  Process child = SpawnChild("ConcurrentSenders", {Hex(self), Hex(ours.Hwnd())});
  ASSERT_TRUE(PumpUntil([&] { return theirs != 0; }, 20000));

  const long expected = static_cast<long>(kThreadsPerProcess) * kMessagesPerTarget * 2;
  Senders senders({ours.Hwnd(), theirs});
  const bool finished = PumpUntil([&] { return senders.Finished() && childAnswered >= 0; }, kAllAnsweredMs);
  const long answered = senders.Join();
  EXPECT_TRUE(finished) << "answered so far: " << answered << " here, " << childAnswered << " in the child";
  EXPECT_EQ(answered, expected);
  EXPECT_EQ(childAnswered, expected);
  const LRESULT expectedPerWindow = static_cast<LRESULT>(2) * kThreadsPerProcess * kMessagesPerTarget;
  EXPECT_EQ(SendMessage(ours.Hwnd(), kCount, 0, 0), expectedPerWindow);
  EXPECT_EQ(SendMessage(theirs, kCount, 0, 0), expectedPerWindow);
  PostMessage(theirs, kQuitChild, 0, 0);
  EXPECT_EQ(child.Wait(20000), 0);
}

}  // namespace
}  // namespace platform::bustest

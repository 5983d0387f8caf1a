// Messages between the threads of one process, the queue functions and the foreign-loop hooks.
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "BusTestSupport.h"
#include "platform/bus/Bus.h"

namespace platform {
namespace {

using bustest::PumpUntil;

// Checks messages between threads of one process: sends and their replies, post order, filters,
// quitting, and the descriptor functions that let a foreign loop drive the queue. A window belongs
// to the thread that creates it, so handlers of the test thread's windows run only while it pumps,
// dispatches or waits; tests that need a second pumping thread use WindowThread. Values written on
// another thread are read after a join or a reply. The descriptor tests poll with no wait, so they
// see its state at that moment, and a post must be complete before they look.
bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// A thread that owns one window and pumps it until WM_QUIT.
class WindowThread {
 public:
  // The window is created inside the new thread, because that makes the thread its owner. The
  // constructor blocks until the handle and thread id are handed back, so both are set before
  // anyone can use the object.
  explicit WindowThread(WNDPROC proc) {
    std::promise<std::pair<HWND, DWORD>> started;
    auto future = started.get_future();
    m_thread = std::thread([&started, proc = std::move(proc)]() mutable {
      HWND hwnd = CreateWindow("ThreadWindow", "", std::move(proc));
      started.set_value({hwnd, GetCurrentThreadId()});
      MSG msg;
      while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
    });
    std::tie(m_hwnd, m_threadId) = future.get();
  }
  // WM_QUIT makes GetMessage return 0, which ends the loop and lets the join finish. Handlers
  // capture test locals by reference, so those have to be declared before the WindowThread and
  // thus outlive its thread.
  ~WindowThread() {
    PostThreadMessage(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
  }
  HWND Hwnd() const { return m_hwnd; }
  DWORD ThreadId() const { return m_threadId; }

 private:
  std::thread m_thread;
  HWND m_hwnd = 0;
  DWORD m_threadId = 0;
};

TEST(Threads, SendsRunOnTheOwningThread) {
  const DWORD self = GetCurrentThreadId();
  DWORD ranOn = 0;
  HWND own = CreateWindow("Own", "", [&](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
    if (m != WM_USER) return 0;
    ranOn = GetCurrentThreadId();
    return l * 2;
  });
  EXPECT_EQ(SendMessage(own, WM_USER, 0, 21), 42);
  EXPECT_EQ(ranOn, self) << "a window of the calling thread is called directly";

  // Atomic because the worker's handler writes it and the test thread reads it.
  std::atomic<DWORD> workerRanOn{0};
  WindowThread worker([&](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
    if (m != WM_USER) return 0;
    workerRanOn = GetCurrentThreadId();
    return l + 1;
  });
  // The reply has to keep its sign: -5 goes out and -4 comes back.
  EXPECT_EQ(SendMessage(worker.Hwnd(), WM_USER, 0, -5), -4);
  EXPECT_EQ(workerRanOn.load(), worker.ThreadId());
  DWORD_PTR result = 0;
  EXPECT_TRUE(SendMessageTimeout(worker.Hwnd(), WM_USER, 0, 1, SMTO_ABORTIFHUNG, 5000, &result));
  EXPECT_EQ(result, 2u);
}

TEST(Threads, ThreadsSendingToEachOtherDoNotDeadlock) {
  HWND mine = CreateWindow("Mine", "", [](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT { return m == WM_USER ? l + 1 : 0; });
  // The worker's handler sends back to this thread's window while this thread waits for it.
  WindowThread worker([&](HWND, UINT m, WPARAM, LPARAM l) -> LRESULT {
    return m == WM_USER + 1 ? SendMessage(mine, WM_USER, 0, l) * 10 : 0;
  });
  // The worker sends 4 on to this thread, whose handler answers 5 from inside the waiting send;
  // the worker returns 5 * 10.
  EXPECT_EQ(SendMessage(worker.Hwnd(), WM_USER + 1, 0, 4), 50);
  // With SMTO_BLOCK the caller handles nothing else, so the send back waits for its own time-out.
  WindowThread blocked([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    DWORD_PTR inner = 0;
    // 99 is returned only if the inner send failed, so the result tells the expected time-out from
    // a send that got through.
    return m == WM_USER + 1 && !SendMessageTimeout(mine, WM_USER, 0, 0, SMTO_NORMAL, 200, &inner) ? 99 : 0;
  });
  DWORD_PTR result = 0;
  // The inner limit of 200 ms is well below the outer 10 s, so the worker gives up first and can
  // still answer in time.
  EXPECT_TRUE(SendMessageTimeout(blocked.Hwnd(), WM_USER + 1, 0, 0, SMTO_BLOCK, 10000, &result));
  EXPECT_EQ(result, 99u);
}

TEST(Threads, ASendToAThreadThatEndsWithoutAnsweringFails) {
  std::promise<HWND> created;
  std::thread quitter([&] {
    created.set_value(CreateWindow("Quitter", "", DefWindowProc));
    // Ends without ever looking at its queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  const HWND hwnd = created.get_future().get();
  DWORD_PTR result = 0;
  const auto start = std::chrono::steady_clock::now();
  // The thread ends after some 300 ms while the limit is 60 s, so the send has to be ended by the
  // thread's exit.
  EXPECT_FALSE(SendMessageTimeout(hwnd, WM_USER, 0, 0, SMTO_NORMAL, 60000, &result));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_LT(bustest::ElapsedMs(start), 30000);
  quitter.join();
}

TEST(Threads, PostsFromOneThreadArriveInOrder) {
  constexpr int kCount = 5000;
  std::vector<int> fromA, fromB;
  HWND sink = CreateWindow("Sink", "", [&](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // lParam tells the two posters apart. Their messages may interleave in any way; only the order
    // within each one is checked.
    if (m == WM_USER) (l == 1 ? fromA : fromB).push_back(static_cast<int>(w));
    return 0;
  });
  auto poster = [&](LPARAM who) {
    for (int i = 0; i < kCount; ++i) ASSERT_TRUE(PostMessage(sink, WM_USER, i, who));
  };
  std::thread a(poster, 1), b(poster, 2);
  ASSERT_TRUE(PumpUntil([&] { return fromA.size() == kCount && fromB.size() == kCount; }, 30000));
  a.join();
  b.join();
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(fromA[i], i);
    ASSERT_EQ(fromB[i], i);
  }
}

TEST(Threads, ThreadMessagesAndQuit) {
  std::promise<DWORD> started;
  std::vector<std::pair<UINT, WPARAM>> got;
  int exitCode = -1;
  std::thread worker([&] {
    MSG msg;
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);  // makes the queue before anyone posts
    started.set_value(GetCurrentThreadId());
    BOOL r;
    while ((r = GetMessage(&msg, 0, 0, 0)) > 0) {
      // Messages posted to a thread carry no window, so DispatchMessage would have nowhere to take
      // them and the loop handles them itself.
      EXPECT_EQ(msg.hwnd, 0u);
      got.emplace_back(msg.message, msg.wParam);
      // The quit code travels in the wParam of WM_QUIT: 17 is posted, GetMessage then returns 0,
      // and 17 is read from msg after the loop.
      if (msg.message == WM_USER + 2) PostQuitMessage(static_cast<int>(msg.wParam));
    }
    EXPECT_EQ(r, 0);
    exitCode = static_cast<int>(msg.wParam);
  });
  const DWORD id = started.get_future().get();
  ASSERT_TRUE(PostThreadMessage(id, WM_USER, 1, 0));
  ASSERT_TRUE(PostThreadMessage(id, WM_USER + 1, 2, 0));
  ASSERT_TRUE(PostThreadMessage(id, WM_USER + 2, 17, 0));
  worker.join();
  EXPECT_EQ(got, (std::vector<std::pair<UINT, WPARAM>>{{WM_USER, 1}, {WM_USER + 1, 2}, {WM_USER + 2, 17}}));
  EXPECT_EQ(exitCode, 17);
  // The worker has been joined, so its id no longer names a thread with a queue.
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(Threads, PeekMessageFiltersAndKeeps) {
  HWND a = CreateWindow("Filter", "a", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  HWND b = CreateWindow("Filter", "b", [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
  ASSERT_TRUE(PostMessage(a, WM_USER + 10, 1, 0));
  ASSERT_TRUE(PostMessage(b, WM_USER + 20, 2, 0));
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 30, 3, 0));
  MSG msg;
  // The queue holds 1 for a, 2 for b and 3 for the thread. This look removes nothing; the filters
  // then take 2 by window and 3 by message range, which leaves 1 for the unfiltered peek near the
  // end.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u) << "PM_NOREMOVE shows the first";
  ASSERT_TRUE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessage(&msg, 0, WM_USER + 25, WM_USER + 35, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessage(&msg, b, 0, 0, PM_REMOVE));
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST(Threads, QueueDescriptorDrivesAForeignLoop) {
  std::vector<WPARAM> seen;
  HWND hwnd = CreateWindow("Gui", "", [&](HWND, UINT m, WPARAM w, LPARAM) -> LRESULT {
    if (m == WM_USER) seen.push_back(w);
    return m == WM_USER + 1 ? 5 : 0;
  });
  const int fd = GetQueueEventFd();
  ASSERT_GE(fd, 0);
  int code = 0;
  // Empties the queue first, so that the descriptor starts out quiet and later readings come from
  // this test's own messages.
  EXPECT_TRUE(DispatchPendingMessages(&code));
  EXPECT_FALSE(Readable(fd));

  // The join makes sure that the post is done before the descriptor is looked at without waiting.
  std::thread([&] { PostMessage(hwnd, WM_USER, 1, 0); }).join();
  EXPECT_TRUE(Readable(fd));
  EXPECT_TRUE(DispatchPendingMessages(&code));
  EXPECT_EQ(seen, std::vector<WPARAM>{1});
  EXPECT_FALSE(Readable(fd));

  // A send from another thread is answered through the same descriptor.
  auto reply = std::async(std::launch::async, [&] { return SendMessage(hwnd, WM_USER + 1, 0, 0); });
  // This thread has to pump while it waits, since it owns the window that must answer; calling
  // reply.get() straight away would block both threads.
  ASSERT_TRUE(bustest::PumpUntil([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
  EXPECT_EQ(reply.get(), 5);

  // Posts that arrive while this thread waits in a send of its own are kept for the loop: the
  // descriptor stays readable after the send returns.
  WindowThread worker([&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_USER + 2) PostMessage(hwnd, WM_USER, 2, 0);
    return 0;
  });
  SendMessage(worker.Hwnd(), WM_USER + 2, 0, 0);
  EXPECT_TRUE(Readable(fd));
  EXPECT_TRUE(DispatchPendingMessages(&code));
  EXPECT_EQ(seen, (std::vector<WPARAM>{1, 2}));

  PostQuitMessage(3);
  EXPECT_TRUE(Readable(fd));
  // False means that quit was met, and only then is code filled with the value given to
  // PostQuitMessage.
  EXPECT_FALSE(DispatchPendingMessages(&code));
  EXPECT_EQ(code, 3);
}

TEST(Threads, MsgWaitForDescriptorsReportsTheFirstReadyInput) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const int fds[] = {pipeFds[0]};
  HWND hwnd = CreateWindow("Wait", "", [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT { return m == WM_USER ? 8 : 0; });
  EXPECT_EQ(MsgWaitForDescriptors(fds, 20), WAIT_TIMEOUT);

  // A sent message is handled inside the wait and does not end it.
  auto reply = std::async(std::launch::async, [&] { return SendMessage(hwnd, WM_USER, 0, 0); });
  // The wait runs its full 300 ms even though the send was answered during it.
  EXPECT_EQ(MsgWaitForDescriptors(fds, 300), WAIT_TIMEOUT);
  EXPECT_EQ(reply.get(), 8);

  ASSERT_TRUE(PostMessage(hwnd, WM_USER + 1, 0, 0));
  // One descriptor is passed, so it has index 0 and the queue comes after it as index 1.
  EXPECT_EQ(MsgWaitForDescriptors(fds, 5000), WAIT_OBJECT_0 + 1);
  ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
  // The posted message is still in the queue, so both inputs are ready here and the lower index
  // wins.
  EXPECT_EQ(MsgWaitForDescriptors(fds, 5000), WAIT_OBJECT_0) << "descriptors come before the queue";
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  // With the descriptor closed the wait must report failure, not a time-out.
  EXPECT_EQ(MsgWaitForDescriptors(fds, 0), WAIT_FAILED);
}

TEST(Threads, TheSenderIsKnownToTheHandler) {
  MessageSender inside;
  BOOL known = FALSE;
  HWND hwnd = CreateWindow("Who", "", [&](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
    if (m == WM_USER) known = GetMessageSender(&inside);
    return 0;
  });
  MessageSender outside;
  // Outside a handler there is no current message, so there is no sender to name.
  EXPECT_FALSE(GetMessageSender(&outside));
  DWORD sendingThread = 0;
  std::thread([&] {
    sendingThread = GetCurrentThreadId();
    PostMessage(hwnd, WM_USER, 0, 0);
  }).join();
  ASSERT_TRUE(PumpUntil([&] { return known; }, 5000));
  EXPECT_TRUE(inside.sameProcess);
  EXPECT_EQ(inside.processId, static_cast<DWORD>(::getpid()));
  EXPECT_EQ(inside.userId, static_cast<DWORD>(::geteuid()));
  EXPECT_EQ(inside.threadId, sendingThread);
}

}  // namespace
}  // namespace platform

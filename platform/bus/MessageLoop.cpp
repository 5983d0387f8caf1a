// GetMessage, PeekMessage, DispatchMessage, PostQuitMessage, GetMessageSender and the hooks
// for a foreign event loop.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/bus/Bus.h"
#include "platform/bus/BusProcess.h"
#include "platform/bus/ThreadQueue.h"
#include "platform/bus/ThreadState.h"

namespace platform {
namespace {

using bus::BusProcess;
using bus::QueuedPost;
using bus::ThreadQueue;

// GetMessage blocks in slices, so that the thread's "looked at its queue" stamp stays fresh.
constexpr int kBlockSliceMs = 1000;

// Failure comes back as nullptr with the thread's last error set, so callers only choose their own
// return value. With create false, a missing queue takes the same path.
std::shared_ptr<ThreadQueue> Queue(bool create) {
  LONG error = ERROR_SUCCESS;
  BusProcess* b = BusProcess::Get(&error);
  if (!b) {
    SetLastError(error);
    return nullptr;
  }
  auto queue = bus::CurrentQueue(*b, create, &error);
  if (!queue) SetLastError(error);
  return queue;
}

// Posted messages go first: the quit state is looked at only when no posted message passes the
// filter, so messages already queued are handled before the loop is told to end.
bool TakeMessage(ThreadQueue& q, MSG* msg, HWND hwnd, UINT minMessage, UINT maxMessage, bool remove) {
  QueuedPost post;
  if (q.TakePosted(hwnd, minMessage, maxMessage, remove, &post)) {
    *msg = post.msg;
    if (remove) q.NoteRetrieved(post);
    return true;
  }
  // A filter of 0, 0 means no filter. Otherwise WM_QUIT (0x0012) must lie in the range: 0x0010 to
  // 0x0020 lets it through, while 0x0400 to 0x7FFF leaves the quit pending. hwnd plays no part
  // here.
  const bool quitPasses = (minMessage == 0 && maxMessage == 0) || (WM_QUIT >= minMessage && WM_QUIT <= maxMessage);
  int exitCode = 0;
  if (quitPasses && q.TakeQuit(remove, &exitCode)) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(exitCode);
    // WM_QUIT is built only now, so its time is that of retrieval, not of the PostQuitMessage
    // call.
    msg->time = bus::TickCount();
    if (remove) q.NoteRetrieved({*msg, q.SelfSender()});
    return true;
  }
  return false;
}

}  // namespace

// Returns 0 for WM_QUIT, 1 for other messages and -1 on failure. As -1 is also non-zero, a loop
// that tests only for non-zero keeps running on failure.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT minMessage, UINT maxMessage) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  auto q = Queue(true);
  if (!q) return -1;
  for (;;) {
    q->NoteLook(false);
    // Runs before the take on every pass, so a message that a window procedure posts to this
    // thread here can be picked up at once instead of after another wait.
    q->DispatchSentMessages();
    if (TakeMessage(*q, msg, hwnd, minMessage, maxMessage, true)) {
      q->SettleWake();
      return msg->message == WM_QUIT ? 0 : 1;
    }
    q->NoteLook(true);
    q->Gather(kBlockSliceMs);
  }
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT minMessage, UINT maxMessage, UINT removeFlags) {
  auto q = Queue(true);
  if (!q) return FALSE;
  q->NoteLook(false);
  q->Gather(0);
  q->DispatchSentMessages();
  // Taken into a local so that msg may be null; with PM_REMOVE the message then leaves the queue
  // without being handed out.
  MSG taken;
  const bool found = TakeMessage(*q, &taken, hwnd, minMessage, maxMessage, (removeFlags & PM_REMOVE) != 0);
  q->SettleWake();
  if (found && msg) *msg = taken;
  return found ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg || msg->hwnd == 0) return 0;
  LONG error = ERROR_SUCCESS;
  BusProcess* b = BusProcess::Get(&error);
  if (!b) return 0;
  auto window = b->FindWindow(msg->hwnd);
  // A window procedure runs only on the thread that owns the window; for a window of another
  // thread, or one already gone, the result is 0. The local shared pointer keeps the record alive
  // even if the procedure removes its window.
  if (!window || window->threadId != GetCurrentThreadId()) return 0;
  ThreadQueue& q = *window->queue;
  return q.CallProc(*window, msg->message, msg->wParam, msg->lParam, q.SenderOfRetrieved(*msg));
}

void PostQuitMessage(int exitCode) {
  if (auto q = Queue(true)) q->PostQuit(exitCode);
}

BOOL GetMessageSender(MessageSender* sender) {
  auto q = Queue(false);
  bus::SenderInfo info;
  if (!q || !sender || !q->CurrentSender(&info)) return FALSE;
  sender->processId = info.processId;
  sender->userId = info.userId;
  sender->threadId = info.threadId;
  sender->sameProcess = info.sameProcess;
  return TRUE;
}

int GetQueueEventFd() {
  auto q = Queue(true);
  if (!q) return -1;
  q->SetForeignLoop();
  // The caller is about to wait in its own loop on the descriptor.
  q->NoteLook(true);
  return q->PollFd();
}

// FALSE means WM_QUIT was taken, and only then is exitCode written. maxMessages limits posted
// messages, not sent ones, so a busy queue cannot hold the foreign loop for good.
BOOL DispatchPendingMessages(int* exitCode, std::size_t maxMessages) {
  auto q = Queue(true);
  if (!q) return TRUE;
  q->NoteLook(false);
  q->Gather(0);
  q->DispatchSentMessages();
  BOOL keepRunning = TRUE;
  for (std::size_t i = 0; i < maxMessages; ++i) {
    MSG msg;
    if (!TakeMessage(*q, &msg, 0, 0, 0, true)) break;
    if (msg.message == WM_QUIT) {
      if (exitCode) *exitCode = static_cast<int>(msg.wParam);
      keepRunning = FALSE;
      break;
    }
    DispatchMessage(&msg);
    // Sent messages are served between posted ones, so their senders need not wait for the whole
    // batch.
    q->DispatchSentMessages();
  }
  q->SettleWake();
  // Back to the foreign loop, which wakes on the descriptor: that counts as waiting for the queue.
  q->NoteLook(true);
  return keepRunning;
}

void NoteForeignLoopWait(bool waiting) {
  LONG error = ERROR_SUCCESS;
  BusProcess* b = BusProcess::Get(&error);
  if (!b) return;
  // A thread without a queue has nothing to be taken for hung.
  if (auto q = bus::CurrentQueue(*b, false, nullptr)) q->NoteLook(waiting);
}

// Descriptors win over the queue, and the lowest ready index wins among them. With three
// descriptors, results 0 to 2 past WAIT_OBJECT_0 name a descriptor and 3 means a message or quit
// is pending, which is left for the caller to take.
DWORD MsgWaitForDescriptors(std::span<const int> fds, DWORD timeoutMs) {
  auto q = Queue(true);
  if (!q) return WAIT_FAILED;
  std::vector<pollfd> polls(fds.size() + 1);
  for (std::size_t i = 0; i < fds.size(); ++i) polls[i] = {fds[i], POLLIN, 0};
  polls.back() = {q->PollFd(), POLLIN, 0};
  const std::uint64_t start = bus::MonotonicMs();
  // The first poll does not block, so a timeoutMs of 0 still checks everything once before
  // WAIT_TIMEOUT.
  for (int pollTimeout = 0;;) {
    q->NoteLook(false);
    q->DispatchSentMessages();
    q->NoteLook(true);
    const int ready = ::poll(polls.data(), polls.size(), q->HasPostedOrQuit() ? 0 : pollTimeout);
    q->NoteLook(false);
    // After EINTR ready is -1, so the revents checks are skipped and the time left is worked out
    // afresh.
    if (ready < 0 && errno != EINTR) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    for (std::size_t i = 0; ready > 0 && i < fds.size(); ++i) {
      // poll reports a closed descriptor through revents, not through its return value, so this
      // must come before the test for readiness.
      if (polls[i].revents & POLLNVAL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
      }
      if (polls[i].revents != 0) return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    }
    if (ready > 0 && polls.back().revents != 0) {
      q->Gather(0);
      q->DispatchSentMessages();
    }
    if (q->HasPostedOrQuit()) {
      q->SettleWake();
      return WAIT_OBJECT_0 + static_cast<DWORD>(fds.size());
    }
    const std::uint64_t elapsed = bus::MonotonicMs() - start;
    if (timeoutMs != INFINITE && elapsed >= timeoutMs) return WAIT_TIMEOUT;
    // elapsed is below timeoutMs here, so the subtraction cannot wrap. A timeout of 2500 ms is
    // waited in slices of about 1000, 1000 and 500.
    const std::uint64_t left = timeoutMs == INFINITE ? kBlockSliceMs : timeoutMs - elapsed;
    pollTimeout = static_cast<int>(std::min<std::uint64_t>(left, kBlockSliceMs));
  }
}

}  // namespace platform

// SendMessage, SendMessageTimeout, SendNotifyMessage, PostMessage, PostThreadMessage and their
// broadcasts.
#include <poll.h>
#include <sys/socket.h>

#include <vector>

#include "platform/bus/Bus.h"
#include "platform/bus/BusProcess.h"
#include "platform/bus/ReplyWait.h"
#include "platform/bus/ThreadQueue.h"
#include "platform/bus/ThreadState.h"

namespace platform {
namespace {

using bus::BusProcess;
using bus::OutboundConnection;
using bus::Packet;
using bus::PacketKind;
using bus::ThreadQueue;
using bus::WaitOutcome;
using bus::WaitState;

// How long a post waits for room in a full receiver buffer before it gives up.
constexpr DWORD kPostRoomWaitMs = 2000;

// Puts the reason in the last error, so a caller that gets null only has to return its own failure
// value.
BusProcess* Bus() {
  LONG error = ERROR_SUCCESS;
  BusProcess* bus = BusProcess::Get(&error);
  if (!bus) SetLastError(error);
  return bus;
}

BOOL Fail(LONG error) {
  SetLastError(error);
  return FALSE;
}

// Where a message to a window goes.
struct Target {
  bus::WindowIdentity id;
  std::shared_ptr<bus::LocalWindow> local;  // set when the window is of this process
};

// The shared table tells which process owns the window, by token. A null target->local after
// success therefore means another process, and SendOne, NotifyOne and PostOne choose their path by
// it. A window of this process that is in the table but no longer known to b counts as invalid.
LONG Resolve(BusProcess& b, HWND hwnd, Target* target) {
  if (!b.Table().PeekWindow(hwnd, &target->id)) return ERROR_INVALID_WINDOW_HANDLE;
  if (target->id.token == b.Token()) {
    target->local = b.FindWindow(hwnd);
    if (!target->local) return ERROR_INVALID_WINDOW_HANDLE;
  }
  return ERROR_SUCCESS;
}

// Collects the handles before anything is sent, because a send can run handlers that create or
// destroy windows. A window that is gone by its turn just fails in Resolve.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows([&](HWND hwnd) {
    windows.push_back(hwnd);
    return TRUE;
  });
  return windows;
}

// Leaves packet.sequence untouched; SendToProcess, which has to match a reply, sets it itself.
Packet MakePacket(PacketKind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Packet p;
  p.kind = kind;
  p.hwnd = hwnd;
  p.message = message;
  p.senderThread = GetCurrentThreadId();
  p.wParam = static_cast<std::uint64_t>(wParam);
  p.lParam = static_cast<std::uint64_t>(lParam);
  p.time = bus::TickCount();
  return p;
}

// After Full nothing of the packet was written and the connection stays usable; after Broken the
// caller has to drop it.
enum class WriteResult { Written, Broken, Full };

// Writes one packet; when the receiver's buffer is full, waits for room (up to waitMs, handling
// messages sent to this thread meanwhile), and at once gives up while it stays full after an
// earlier wait ran out.
WriteResult WritePacket(ThreadQueue* queue, OutboundConnection& c, const Packet& packet, UINT flags, DWORD waitMs) {
  std::uint8_t bytes[bus::kPacketSize];
  bus::EncodePacket(packet, bytes);
  for (;;) {
    // MSG_DONTWAIT leaves the waiting to RunWait below, which can handle sent messages meanwhile.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(c.Fd(), bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof bytes)) {
      c.congested = false;
      return WriteResult::Written;
    }
    if (n < 0 && errno == EINTR) continue;
    // A count of zero or more here is a short write. The rest is not sent later, so the connection
    // is given up.
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      c.broken = true;
      return WriteResult::Broken;
    }
    // Set when an earlier wait for room ran out and cleared by the next full write. Ten posts to a
    // stuck receiver over one connection thus wait about 2 seconds in all, not 20; the zero
    // time-out poll only asks whether room has appeared since.
    if (c.congested) {
      pollfd room{c.Fd(), POLLOUT, 0};
      if (::poll(&room, 1, 0) <= 0 || (room.revents & POLLOUT) == 0) return WriteResult::Full;
      continue;
    }
    bool writable = false;
    bus::WaitSpec spec;
    spec.fd = c.Fd();
    spec.events = POLLOUT;
    // Also runs when the socket polls with an error. The next send then fails and reports Broken,
    // so no check of the events is needed here.
    spec.onReady = [&] { writable = true; };
    spec.state = [&] { return writable ? WaitState::Done : WaitState::Pending; };
    // Only SMTO_BLOCK is passed on and the probe is null, so the hung rules play no part while
    // waiting for room.
    if (bus::RunWait(queue, spec, flags & SMTO_BLOCK, waitMs, nullptr, 0) != WaitOutcome::Done) {
      c.congested = true;
      return WriteResult::Full;
    }
  }
}

// Writes a packet to the owning thread of a window of another process, over this thread's
// connection, reconnecting once when a cached connection turns out broken.
LONG Deliver(BusProcess& b, const bus::WindowIdentity& id, const Packet& packet, UINT flags, DWORD waitMs,
             std::shared_ptr<OutboundConnection>* used) {
  LONG error = ERROR_SUCCESS;
  // A null queue is acceptable here: RunWait then waits without handling sent messages.
  auto queue = bus::CurrentQueue(b, false, nullptr);
  // The first Broken drops the connection and tries again with another; a second one ends the loop
  // and is reported as an invalid window.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto connection = bus::CurrentThread().Connection(b, id.token, id.threadId, id.processId, &error);
    if (!connection) return error;
    switch (WritePacket(queue.get(), *connection, packet, flags, waitMs)) {
      case WriteResult::Written:
        if (used) *used = connection;
        return ERROR_SUCCESS;
      case WriteResult::Full:
        // A full buffer is a time-out to a sender that waits for an answer, but a lack of quota to
        // a post or notification.
        return packet.kind == PacketKind::Send ? ERROR_TIMEOUT : ERROR_NOT_ENOUGH_QUOTA;
      case WriteResult::Broken:
        bus::CurrentThread().DropConnection(id.token, id.threadId, connection.get());
        break;
    }
  }
  return ERROR_INVALID_WINDOW_HANDLE;
}

// Sends within the process: the request goes straight into the queue of the other thread, and this
// thread waits on its own reply descriptor until the reply is marked done.
BOOL SendToThread(BusProcess& b, const Target& t, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                  DWORD timeoutMs, LRESULT* result) {
  LONG error = ERROR_SUCCESS;
  auto queue = bus::CurrentQueue(b, true, &error);
  if (!queue) return Fail(error);
  // Shared with the queued request: after a time-out this function returns while the receiver may
  // still answer, and the answer must land in memory that still exists.
  auto reply = std::make_shared<bus::LocalReply>();
  reply->waiter = queue;
  auto send = std::make_shared<bus::IncomingSend>();
  send->hwnd = t.id.hwnd;
  send->message = message;
  send->wParam = wParam;
  send->lParam = lParam;
  send->sender = queue->SelfSender();
  send->local = reply;
  const std::uint64_t sentMs = bus::MonotonicMs();
  if (!t.local->queue->PushSent(send)) return Fail(ERROR_INVALID_WINDOW_HANDLE);

  const bus::HungProbe probe(b.Table(), t.id.endpoint, t.id.threadId, t.id.token);
  bus::WaitSpec spec;
  spec.fd = queue->ReplyFd();
  spec.onReady = [&] { queue->ConsumeReplyWakes(); };
  // The acquire load comes before the reads of status and result below, so they are looked at only
  // once done has been seen.
  spec.state = [&] { return reply->done.load(std::memory_order_acquire) ? WaitState::Done : WaitState::Pending; };
  const WaitOutcome outcome = bus::RunWait(queue.get(), spec, flags, timeoutMs, &probe, sentMs);
  queue->SettleWake();
  // Broken needs no case, because the state function above gives only Done or Pending.
  if (outcome == WaitOutcome::TimedOut) return Fail(ERROR_TIMEOUT);
  if (reply->status != bus::ReplyStatus::Ok) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  *result = reply->result;
  return TRUE;
}

// Sends to another process: writes a Send packet, then reads the same connection until a reply
// with the same sequence number arrives.
BOOL SendToProcess(BusProcess& b, const Target& t, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                   DWORD timeoutMs, LRESULT* result) {
  LONG error = ERROR_SUCCESS;
  auto queue = bus::CurrentQueue(b, true, &error);
  if (!queue) return Fail(error);
  const bus::HungProbe probe(b.Table(), t.id.endpoint, t.id.threadId, t.id.token);
  const std::uint64_t sentMs = bus::MonotonicMs();
  // Gives up before connecting when the target already looks hung. With both times equal, the rule
  // about a message that has waited kHungMs cannot apply, so only a thread that is not waiting and
  // has not looked for over 5000 ms counts.
  if ((flags & SMTO_ABORTIFHUNG) && probe.Hung(sentMs, sentMs)) return Fail(ERROR_TIMEOUT);

  Packet packet = MakePacket(PacketKind::Send, t.id.hwnd, message, wParam, lParam);
  packet.sequence = ++bus::CurrentThread().nextSequence;
  std::shared_ptr<OutboundConnection> c;
  if (LONG e = Deliver(b, t.id, packet, flags, timeoutMs, &c)) return Fail(e);
  c->outstanding.insert(packet.sequence);
  // Runs on each return below, so a send that timed out leaves no entry behind on a connection
  // that stays in use. It refers to c, which is declared earlier and so outlives it.
  struct Forget {
    OutboundConnection& c;
    std::uint64_t sequence;
    ~Forget() {
      c.outstanding.erase(sequence);
      c.arrived.erase(sequence);
    }
  } forget{*c, packet.sequence};

  bus::WaitSpec spec;
  spec.fd = c->Fd();
  spec.onReady = [&] { c->ReadReplies(); };
  spec.state = [&] {
    // Looked at before broken, so a reply that came just ahead of a connection failure still
    // counts. Asking the map rather than the socket also finds a reply that a nested send from a
    // handler has already read.
    if (c->arrived.count(packet.sequence)) return WaitState::Done;
    return c->broken ? WaitState::Broken : WaitState::Pending;
  };
  const WaitOutcome outcome = bus::RunWait(queue.get(), spec, flags, timeoutMs, &probe, sentMs);
  queue->SettleWake();
  if (outcome == WaitOutcome::TimedOut) return Fail(ERROR_TIMEOUT);
  if (outcome == WaitOutcome::Broken) {
    bus::CurrentThread().DropConnection(t.id.token, t.id.threadId, c.get());
    return Fail(ERROR_INVALID_WINDOW_HANDLE);
  }
  // This refers into the map entry that forget erases on return, so the result is copied out
  // first.
  const Packet& reply = c->arrived.at(packet.sequence);
  if (reply.status != bus::ReplyStatus::Ok) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  *result = static_cast<LRESULT>(reply.result);
  return TRUE;
}

// Chooses the path by owner: another process, another thread, or this thread, whose window
// procedure is called directly. In that last case flags and timeoutMs have no effect. The result
// is zeroed first, so a failed send leaves 0.
BOOL SendOne(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeoutMs, LRESULT* result) {
  *result = 0;
  BusProcess* b = Bus();
  if (!b) return FALSE;
  Target t;
  if (LONG e = Resolve(*b, hwnd, &t)) return Fail(e);
  if (!t.local) return SendToProcess(*b, t, message, wParam, lParam, flags, timeoutMs, result);
  if (t.local->threadId != GetCurrentThreadId()) {
    return SendToThread(*b, t, message, wParam, lParam, flags, timeoutMs, result);
  }
  *result = t.local->queue->CallProc(*t.local, message, wParam, lParam, t.local->queue->SelfSender());
  return TRUE;
}

// Waits for no answer. For a window of this thread the procedure still runs before the return,
// with its result dropped; for another thread the request is queued without a reply object.
BOOL NotifyOne(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  BusProcess* b = Bus();
  if (!b) return FALSE;
  Target t;
  if (LONG e = Resolve(*b, hwnd, &t)) return Fail(e);
  if (!t.local) {
    const Packet packet = MakePacket(PacketKind::Notify, hwnd, message, wParam, lParam);
    if (LONG e = Deliver(*b, t.id, packet, SMTO_NORMAL, kPostRoomWaitMs, nullptr)) return Fail(e);
    return TRUE;
  }
  if (t.local->threadId == GetCurrentThreadId()) {
    t.local->queue->CallProc(*t.local, message, wParam, lParam, t.local->queue->SelfSender());
    return TRUE;
  }
  auto send = std::make_shared<bus::IncomingSend>();
  send->hwnd = hwnd;
  send->message = message;
  send->wParam = wParam;
  send->lParam = lParam;
  // Built from the process rather than from a queue, so the calling thread needs no queue of its
  // own, unlike in SendToThread.
  send->sender = {b->ProcessId(), b->UserId(), GetCurrentThreadId(), true};
  return t.local->queue->PushSent(std::move(send)) ? TRUE : Fail(ERROR_INVALID_WINDOW_HANDLE);
}

bus::QueuedPost LocalPost(BusProcess& b, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  bus::QueuedPost post;
  post.msg.hwnd = hwnd;
  post.msg.message = message;
  post.msg.wParam = wParam;
  post.msg.lParam = lParam;
  post.msg.time = bus::TickCount();
  post.sender = {b.ProcessId(), b.UserId(), GetCurrentThreadId(), true};
  return post;
}

// Even a window of the calling thread gets the message through its queue, not by a direct call as
// in SendOne.
BOOL PostOne(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  BusProcess* b = Bus();
  if (!b) return FALSE;
  Target t;
  if (LONG e = Resolve(*b, hwnd, &t)) return Fail(e);
  if (t.local) {
    return t.local->queue->PushPosted(LocalPost(*b, hwnd, message, wParam, lParam)) ? TRUE
                                                                                     : Fail(ERROR_INVALID_WINDOW_HANDLE);
  }
  const Packet packet = MakePacket(PacketKind::Post, hwnd, message, wParam, lParam);
  // Without SMTO_BLOCK, a post that finds the buffer full may run handlers for messages sent to
  // this thread while it waits, so callers must expect re-entry.
  if (LONG e = Deliver(*b, t.id, packet, SMTO_NORMAL, kPostRoomWaitMs, nullptr)) return Fail(e);
  return TRUE;
}

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (hwnd == HWND_BROADCAST) {
    // Failures of single windows are ignored, and the answers overwrite each other since a
    // broadcast returns 0.
    for (HWND target : TopLevelWindows()) SendOne(target, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
    return 0;
  }
  SendOne(hwnd, message, wParam, lParam, SMTO_NORMAL, INFINITE, &result);
  return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                           DWORD_PTR* result) {
  LRESULT value = 0;
  if (hwnd == HWND_BROADCAST) {
    if (!Bus()) return 0;
    // The time-out applies to each window in turn: with 1000 ms, three windows that do not answer
    // can hold the caller for about 3 seconds.
    for (HWND target : TopLevelWindows()) SendOne(target, message, wParam, lParam, flags, timeoutMs, &value);
    if (result) *result = 0;
    // Clears what failed sends to single windows left behind, as the broadcast itself reports
    // success.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
  }
  const BOOL ok = SendOne(hwnd, message, wParam, lParam, flags, timeoutMs, &value);
  if (result) *result = ok ? static_cast<DWORD_PTR>(value) : 0;
  return ok;
}

BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) {
    // A bus that cannot be reached is the only failure a broadcast reports; those of single
    // windows are dropped.
    if (!Bus()) return FALSE;
    for (HWND target : TopLevelWindows()) NotifyOne(target, message, wParam, lParam);
    return TRUE;
  }
  return NotifyOne(hwnd, message, wParam, lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == 0) return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
  if (hwnd == HWND_BROADCAST) {
    if (!Bus()) return FALSE;
    for (HWND target : TopLevelWindows()) PostOne(target, message, wParam, lParam);
    return TRUE;
  }
  return PostOne(hwnd, message, wParam, lParam);
}

// Looks for the thread in this process first, then in the shared table. The calling thread gets a
// queue made when it has none yet, so a thread can post to itself before it has any window.
BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  BusProcess* b = Bus();
  if (!b) return FALSE;
  std::shared_ptr<ThreadQueue> queue = b->FindQueue(threadId);
  if (!queue && threadId == GetCurrentThreadId()) {
    LONG error = ERROR_SUCCESS;
    queue = bus::CurrentQueue(*b, true, &error);
    if (!queue) return Fail(error);
  }
  if (queue) return queue->PushPosted(LocalPost(*b, 0, message, wParam, lParam)) ? TRUE : Fail(ERROR_INVALID_THREAD_ID);

  std::uint32_t slot = 0;
  bus::EndpointState endpoint;
  // Thread id 0 marks a free endpoint slot, so a search for it would match unused slots. An
  // endpoint with our own token is refused because FindQueue has already failed to find that
  // thread here.
  if (threadId == 0 || !b->Table().FindEndpointOfThread(threadId, b->Liveness(), &slot, &endpoint) ||
      endpoint.token == b->Token()) {
    return Fail(ERROR_INVALID_THREAD_ID);
  }
  // Deliver uses only the token, process and thread of the identity, so the window fields stay at
  // their defaults.
  bus::WindowIdentity id;
  id.token = endpoint.token;
  id.processId = endpoint.processId;
  id.threadId = threadId;
  const Packet packet = MakePacket(PacketKind::Post, 0, message, wParam, lParam);
  if (LONG e = Deliver(*b, id, packet, SMTO_NORMAL, kPostRoomWaitMs, nullptr)) {
    // The caller named a thread, not a window, so the error is translated; others pass through.
    return Fail(e == ERROR_INVALID_WINDOW_HANDLE ? ERROR_INVALID_THREAD_ID : e);
  }
  return TRUE;
}

}  // namespace platform

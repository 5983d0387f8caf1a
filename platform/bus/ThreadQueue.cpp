/*
 * Gathers one thread's input into two in-memory deques, then hands sent messages to window
 * procedures and posted ones to whoever asks. Gather waits on an epoll set and takes packets from
 * other processes through AcceptAll, ReadInbound and Route, while threads of this process push
 * into the same deques and raise an eventfd. DispatchOneSent removes a sent message, runs the
 * procedure and returns its result through the sender's LocalReply or as a packet on the
 * connection it came from. Open has to succeed before the bus learns of the queue, and Shutdown
 * undoes it. The mutex covers the deques and m_closed; connection maps and quit state are touched
 * without it.
 */
#include "platform/bus/ThreadQueue.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bus/BusProcess.h"

namespace platform::bus {
namespace {

enum : std::uint32_t { kTagWake = 1, kTagListen = 2, kTagInbound = 3 };
constexpr int kBatch = 32;          // packets read per call, events taken per epoll_wait
// Four rounds of 32 make at most 128 packets per ReadInbound call. The epoll set is
// level-triggered, so what is left is reported again by the next epoll_wait.
constexpr int kRoundsPerGather = 4;  // bounds what one busy connection takes before the others
// Connections above this number are accepted and closed at once; left in the backlog they would
// keep the listening socket readable.
constexpr std::size_t kMaxInbound = 1024;
constexpr int kReplyWaitMs = 1000;

// Packs the kind in the upper half and the descriptor in the lower: kind 3 with descriptor 7 gives
// 0x0000000300000007, which Gather splits again.
std::uint64_t Tag(std::uint32_t kind, int fd) { return (static_cast<std::uint64_t>(kind) << 32) | static_cast<std::uint32_t>(fd); }

bool MatchesFilter(const MSG& msg, HWND hwnd, UINT minMessage, UINT maxMessage) {
  // hwnd 0xFFFFFFFF (-1) asks for thread messages only, as on Windows.
  if (hwnd == 0xFFFFFFFFu ? msg.hwnd != 0 : (hwnd != 0 && msg.hwnd != hwnd)) return false;
  // Two zeros mean no range. A zero maximum alone is a real bound: 0x100 and 0 let nothing
  // through.
  if (minMessage == 0 && maxMessage == 0) return true;
  return msg.message >= minMessage && msg.message <= maxMessage;
}

// One read resets the eventfd however many raises it holds. When there are none, the non-blocking
// read fails with EAGAIN, which ends the loop too.
void Drain(int fd) {
  std::uint64_t value;
  while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

// The non-blocking write can fail with EAGAIN only when the counter is full, and then the
// descriptor is readable anyway.
void Raise(int fd) {
  const std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

ThreadQueue::ThreadQueue(BusProcess& bus, DWORD threadId) : m_bus(bus), m_threadId(threadId) {}

std::shared_ptr<ThreadQueue> ThreadQueue::Create(BusProcess& bus, LONG* error) {
  std::shared_ptr<ThreadQueue> queue(new ThreadQueue(bus, GetCurrentThreadId()));
  if (LONG e = queue->Open()) {
    // The destructor closes just the eventfds, so a half-done Open needs this to release its epoll
    // and listening descriptors.
    queue->Shutdown();
    if (error) *error = e;
    return nullptr;
  }
  bus.AddQueue(queue, queue->m_threadId);
  return queue;
}

LONG ThreadQueue::Open() {
  m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_replyFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_epollFd < 0 || m_wakeFd < 0 || m_replyFd < 0 || m_listenFd < 0) return ERROR_NOT_ENOUGH_MEMORY;

  DeadEndpoints dead;
  const LONG e = m_bus.Table().AllocateEndpoint(m_threadId, m_bus.ProcessId(), m_bus.Token(), m_bus.Liveness(),
                                                &m_endpointSlot, &dead);
  // Comes before the error check, so files of dead endpoints go away even when no slot was found.
  m_bus.RemoveDeadFiles(dead);
  if (e != ERROR_SUCCESS) return e;

  const std::string name = BusProcess::EndpointName(m_bus.Token(), m_threadId);
  sockaddr_un address{};
  socklen_t length = 0;
  if (!m_bus.EndpointAddress(m_bus.Token(), m_threadId, &address, &length)) return ERROR_FILENAME_EXCED_RANGE;
  ::unlinkat(m_bus.DirFd(), name.c_str(), 0);
  // An existing file of that name would make bind fail, hence the unlink first. The mode is
  // narrowed to the owner before listen, and until listen connection attempts are refused.
  if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0) return ERROR_ACCESS_DENIED;
  ::fchmodat(m_bus.DirFd(), name.c_str(), 0600, 0);
  if (::listen(m_listenFd, SOMAXCONN) != 0) return ERROR_ACCESS_DENIED;

  epoll_event wake{EPOLLIN, {.u64 = Tag(kTagWake, m_wakeFd)}};
  epoll_event listen{EPOLLIN, {.u64 = Tag(kTagListen, m_listenFd)}};
  if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) != 0 ||
      ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &listen) != 0) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  NoteLook(false);
  return ERROR_SUCCESS;
}

ThreadQueue::~ThreadQueue() {
  // The eventfds outlive Shutdown: threads holding this queue may still raise them.
  if (m_wakeFd >= 0) ::close(m_wakeFd);
  if (m_replyFd >= 0) ::close(m_replyFd);
}

// The closed flag makes a second call return at once and makes later pushes fail. The sent deque
// is swapped out under the lock so that waiters are signalled without holding it.
void ThreadQueue::Shutdown() {
  std::deque<std::shared_ptr<IncomingSend>> sent;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return;
    m_closed = true;
    sent.swap(m_sent);
    m_posted.clear();
  }
  for (const auto& s : sent) {
    // Sends from other processes have no slot here; those senders see their connection close
    // below.
    if (!s->local) continue;
    s->local->status = ReplyStatus::InvalidWindow;
    s->local->done.store(true, std::memory_order_release);
    s->local->waiter->SignalReply();
  }
  for (HWND hwnd : m_owned) {
    m_bus.Table().FreeWindow(hwnd);
    m_bus.RemoveWindow(hwnd);
  }
  m_owned.clear();
  for (const auto& [fd, inbound] : m_inbound) ::close(fd);
  m_inbound.clear();
  m_inboundById.clear();
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlinkat(m_bus.DirFd(), BusProcess::EndpointName(m_bus.Token(), m_threadId).c_str(), 0);
  }
  if (m_epollFd >= 0) {
    ::close(m_epollFd);
    // Gather tests for a negative descriptor and does nothing from here on.
    m_epollFd = -1;
  }
  m_bus.Table().FreeEndpoint(m_endpointSlot, m_threadId);
  m_bus.RemoveQueue(m_threadId, this);
}

// Only the push that turns the flag from false to true writes to the eventfd, so three pushes
// between two gathers cost one write.
void ThreadQueue::EnsureWake() {
  if (!m_wakePending.exchange(true, std::memory_order_acq_rel)) Raise(m_wakeFd);
}

bool ThreadQueue::PushPosted(const QueuedPost& post) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_closed) return false;
    m_posted.push_back(post);
  }
  // Raised after the message is stored, so the woken thread finds it, and outside the lock, so it
  // does not wake only to wait for the mutex.
  EnsureWake();
  return true;
}

bool ThreadQueue::PushSent(std::shared_ptr<IncomingSend> send) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // On false nothing was queued, so nobody will fill the send's reply slot.
    if (m_closed) return false;
    m_sent.push_back(std::move(send));
  }
  EnsureWake();
  return true;
}

void ThreadQueue::SignalReply() { Raise(m_replyFd); }

// One read clears the raises of any number of replies, so the number of wakes says nothing about
// how many replies are done.
void ThreadQueue::ConsumeReplyWakes() { Drain(m_replyFd); }

void ThreadQueue::NoteLook(bool waiting) { m_bus.Table().StoreEndpointLook(m_endpointSlot, MonotonicMs(), waiting); }

void ThreadQueue::Gather(int timeoutMs) {
  if (m_epollFd < 0) return;
  epoll_event events[kBatch];
  // A signal or error gives -1, which skips the loop; the call can therefore return early with
  // nothing gathered.
  const int n = ::epoll_wait(m_epollFd, events, kBatch, timeoutMs);
  for (int i = 0; i < n; ++i) {
    const std::uint32_t kind = static_cast<std::uint32_t>(events[i].data.u64 >> 32);
    const int fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
    if (kind == kTagWake) {
      // Drained first, then cleared: a push whose raise the drain swallowed left its message in
      // memory, which the caller looks at after this; a push after the clear raises anew.
      // Cleared first, a push between the two would set the flag, lose its raise to the drain,
      // and leave the flag set with the eventfd quiet, so that no later push raises it again.
      // The exchange takes the pushes that saw the flag set along with it.
      Drain(m_wakeFd);
      m_wakePending.exchange(false, std::memory_order_acq_rel);
    } else if (kind == kTagListen) {
      AcceptAll();
    } else if (kind == kTagInbound && m_inbound.count(fd)) {
      // ReadInbound looks the descriptor up with at(), which throws when it is absent, hence the
      // count check. A hang-up can be reported while packets are still unread, so it is passed on
      // rather than acted on here.
      ReadInbound(fd, (events[i].events & (EPOLLHUP | EPOLLERR)) != 0);
    }
  }
}

void ThreadQueue::AcceptAll() {
  for (;;) {
    const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Only the user's own processes, or root's, may deliver messages.
    ucred peer{};
    socklen_t length = sizeof peer;
    const bool credentials = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer;
    // The kernel recorded these credentials when the peer connected; they do not depend on what
    // its packets say.
    if (!credentials || (peer.uid != ::geteuid() && peer.uid != 0) || m_inbound.size() >= kMaxInbound) {
      ::close(fd);
      continue;
    }
    epoll_event event{EPOLLIN, {.u64 = Tag(kTagInbound, fd)}};
    if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &event) != 0) {
      ::close(fd);
      continue;
    }
    // Ids start at 1, leaving 0 to mean no connection in IncomingSend. Unlike descriptors they are
    // not reused, so a late reply cannot reach a newer connection that got the same descriptor
    // number.
    const Inbound inbound{++m_nextInboundId, static_cast<DWORD>(peer.pid), static_cast<DWORD>(peer.uid)};
    m_inbound[fd] = inbound;
    m_inboundById[inbound.id] = fd;
    ReadInbound(fd, false);  // the first packets usually wait already
  }
}

// Keeps both maps in step. Sends already queued from this connection are still handled; Reply then
// finds no id and drops the result.
void ThreadQueue::CloseInbound(int fd) {
  auto it = m_inbound.find(fd);
  if (it == m_inbound.end()) return;
  m_inboundById.erase(it->second.id);
  m_inbound.erase(it);
  ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
}

void ThreadQueue::ReadInbound(int fd, bool hungUp) {
  const Inbound from = m_inbound.at(fd);
  std::uint8_t buffers[kBatch][kPacketSize];
  iovec iov[kBatch];
  mmsghdr messages[kBatch];
  for (int round = 0; round < kRoundsPerGather; ++round) {
    std::memset(messages, 0, sizeof messages);
    for (int i = 0; i < kBatch; ++i) {
      iov[i] = {buffers[i], kPacketSize};
      messages[i].msg_hdr.msg_iov = &iov[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(fd, messages, kBatch, MSG_DONTWAIT, nullptr);
    if (n < 0 && errno == EINTR) continue;
    // Nothing left to read on a connection that hung up (or failed): it is done.
    if (n <= 0) {
      if (n == 0 || hungUp || (errno != EAGAIN && errno != EWOULDBLOCK)) CloseInbound(fd);
      return;
    }
    for (int i = 0; i < n; ++i) {
      // A zero length can follow real packets in the same batch, so those before it are routed
      // first.
      if (messages[i].msg_len == 0) {  // end of the connection
        CloseInbound(fd);
        return;
      }
      Packet packet;
      // A packet longer than kPacketSize or one that does not decode is dropped alone; the
      // connection stays open.
      if ((messages[i].msg_hdr.msg_flags & MSG_TRUNC) == 0 &&
          DecodePacket(buffers[i], messages[i].msg_len, &packet)) {
        Route(packet, from);
      }
    }
    // A short batch means the socket was emptied; a full one may have more behind it and goes
    // round again.
    if (n < kBatch) return;
  }
}

// A packet from another process: posted messages go to the posted queue when they are for a
// window of this thread (or for the thread), sends and notifications to the sent queue, where
// the window is checked when they are handled.
void ThreadQueue::Route(const Packet& p, const Inbound& from) {
  // Process and user id come from the connection's credentials, the thread id from the packet.
  const SenderInfo sender{from.processId, from.userId, p.senderThread, false};
  if (p.kind == PacketKind::Post) {
    if (p.hwnd != 0) {
      auto window = m_bus.FindWindow(p.hwnd);
      // A post has no reply, so one for a foreign or vanished window is simply dropped. Sends are
      // queued regardless, because DispatchOneSent must answer them with InvalidWindow.
      if (!window || window->threadId != m_threadId) return;
    }
    QueuedPost post;
    post.msg.hwnd = p.hwnd;
    post.msg.message = p.message;
    post.msg.wParam = static_cast<WPARAM>(p.wParam);
    post.msg.lParam = static_cast<LPARAM>(p.lParam);
    post.msg.time = p.time;
    post.sender = sender;
    // No wake is needed: this runs inside Gather on the owning thread, whose caller looks at
    // memory next.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_posted.push_back(post);
  } else if (p.kind == PacketKind::Send || p.kind == PacketKind::Notify) {
    auto send = std::make_shared<IncomingSend>();
    send->hwnd = p.hwnd;
    send->message = p.message;
    send->wParam = static_cast<WPARAM>(p.wParam);
    send->lParam = static_cast<LPARAM>(p.lParam);
    send->sender = sender;
    // A notification keeps connection 0, so no reply is sent for it.
    if (p.kind == PacketKind::Send) {
      send->connection = from.id;
      send->sequence = p.sequence;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sent.push_back(std::move(send));
  }
}

void ThreadQueue::Reply(std::uint64_t connection, std::uint64_t sequence, LRESULT result, ReplyStatus status) {
  auto it = m_inboundById.find(connection);
  if (it == m_inboundById.end()) return;  // the sender went away
  Packet reply;
  reply.kind = PacketKind::Reply;
  reply.senderThread = m_threadId;
  reply.sequence = sequence;
  reply.status = status;
  reply.result = static_cast<std::uint64_t>(result);
  std::uint8_t bytes[kPacketSize];
  EncodePacket(reply, bytes);
  const int fd = it->second;
  for (;;) {
    // A packet socket takes the whole packet or nothing, so there is no partial write to resume.
    // MSG_NOSIGNAL turns a vanished peer into an error instead of SIGPIPE.
    if (::send(fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof bytes)) return;
    if (errno == EINTR) continue;
    // The waiting sender reads its replies; a full buffer clears quickly or the sender is gone.
    pollfd writable{fd, POLLOUT, 0};
    if (errno != EAGAIN || ::poll(&writable, 1, kReplyWaitMs) <= 0 || (writable.revents & (POLLERR | POLLHUP))) {
      CloseInbound(fd);
      return;
    }
  }
}

bool ThreadQueue::DispatchOneSent() {
  std::shared_ptr<IncomingSend> s;
  {
    // The lock covers only the removal. The procedure may push to this queue or dispatch further
    // messages, which would deadlock if the mutex were still held.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sent.empty()) return false;
    s = std::move(m_sent.front());
    m_sent.pop_front();
  }
  LRESULT result = 0;
  ReplyStatus status = ReplyStatus::Ok;
  auto window = m_bus.FindWindow(s->hwnd);
  if (!window || window->threadId != m_threadId) {
    status = ReplyStatus::InvalidWindow;
  } else {
    result = CallProc(*window, s->message, s->wParam, s->lParam, s->sender);
  }
  if (s->local) {
    s->local->result = result;
    s->local->status = status;
    // Result and status are written before this release store, so a waiter that sees done with an
    // acquire load also sees both.
    s->local->done.store(true, std::memory_order_release);
    s->local->waiter->SignalReply();
  } else if (s->connection != 0) {
    Reply(s->connection, s->sequence, result, status);
  }
  return true;
}

bool ThreadQueue::DispatchSentMessages() {
  bool any = false;
  while (DispatchOneSent()) any = true;
  return any;
}

bool ThreadQueue::TakePosted(HWND hwnd, UINT minMessage, UINT maxMessage, bool remove, QueuedPost* out) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Scans from the oldest; messages the filter skips keep their place and order.
  for (auto it = m_posted.begin(); it != m_posted.end(); ++it) {
    if (!MatchesFilter(it->msg, hwnd, minMessage, maxMessage)) continue;
    *out = *it;
    if (remove) m_posted.erase(it);
    return true;
  }
  return false;
}

bool ThreadQueue::HasPostedOrQuit() {
  if (m_quit) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_posted.empty();
}

// Quit is a flag, not a queued message, so a second call before it is taken just replaces the exit
// code.
void ThreadQueue::PostQuit(int exitCode) {
  m_quit = true;
  m_quitCode = exitCode;
  EnsureWake();
}

// Looks at the flag alone; posted messages come before quit only if the caller tries TakePosted
// first. On false the exit code is left untouched.
bool ThreadQueue::TakeQuit(bool remove, int* exitCode) {
  if (!m_quit) return false;
  *exitCode = m_quitCode;
  if (remove) m_quit = false;
  return true;
}

// Sent messages stay queued, because their senders may be waiting and need an answer from
// DispatchOneSent.
void ThreadQueue::PurgeWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::erase_if(m_posted, [hwnd](const QueuedPost& p) { return p.msg.hwnd == hwnd; });
}

void ThreadQueue::SettleWake() {
  // Gather drains the eventfd even when messages remain in memory, which would leave a foreign
  // loop's descriptor quiet, so it is raised again here.
  if (m_foreignLoop && HasPostedOrQuit()) EnsureWake();
}

void ThreadQueue::RemoveOwnedWindow(HWND hwnd) { std::erase(m_owned, hwnd); }

SenderInfo ThreadQueue::SelfSender() const { return {m_bus.ProcessId(), m_bus.UserId(), GetCurrentThreadId(), true}; }

LRESULT ThreadQueue::CallProc(const LocalWindow& window, UINT message, WPARAM wParam, LPARAM lParam,
                              const SenderInfo& sender) {
  // Held for the call: the procedure may replace itself or destroy its window.
  const std::shared_ptr<WNDPROC> proc = window.proc;
  if (!proc || !*proc) return 0;
  // Procedures nest: while one handles message A and message B is dispatched inside it, B's sender
  // is on top, then A's again. The destructor pops even when the procedure throws.
  struct Scope {
    std::vector<SenderInfo>& stack;
    ~Scope() { stack.pop_back(); }
  } scope{m_senders};
  m_senders.push_back(sender);
  return (*proc)(window.hwnd, message, wParam, lParam);
}

void ThreadQueue::NoteRetrieved(const QueuedPost& post) { m_retrieved = post; }

SenderInfo ThreadQueue::SenderOfRetrieved(const MSG& msg) const {
  // Only the last retrieved message is remembered. A MSG differing in any of these four fields
  // counts as the thread's own; the time is not compared.
  if (m_retrieved && m_retrieved->msg.hwnd == msg.hwnd && m_retrieved->msg.message == msg.message &&
      m_retrieved->msg.wParam == msg.wParam && m_retrieved->msg.lParam == msg.lParam) {
    return m_retrieved->sender;
  }
  return SelfSender();
}

bool ThreadQueue::CurrentSender(SenderInfo* sender) const {
  // A running procedure's sender takes precedence over that of the last retrieved message.
  if (!m_senders.empty()) {
    *sender = m_senders.back();
    return true;
  }
  if (m_retrieved) {
    *sender = m_retrieved->sender;
    return true;
  }
  return false;
}

}  // namespace platform::bus

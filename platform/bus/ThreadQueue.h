#pragma once
// The message queue of one thread: its endpoint (a SOCK_SEQPACKET listening socket in the bus
// folder, named after the process token and the thread id), the connections other processes
// opened to it, and the messages that arrived and wait to be handled, in memory.
//
// Input reaches the queue three ways: other threads of the process push messages into memory
// and wake the thread with an eventfd; other processes write packets on their connections;
// local send replies raise a second eventfd that only reply waits watch. All descriptors but
// the reply eventfd sit in one epoll set, whose descriptor is the "queue has work" descriptor a
// foreign event loop polls.
//
// Thread rules: the methods marked "any thread" lock m_mutex; every other method is for the
// owning thread only and touches the owner-only fields without a lock.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/bus/Bus.h"
#include "platform/bus/Wire.h"

namespace platform::bus {

class BusProcess;
struct LocalWindow;

struct SenderInfo {
  DWORD processId = 0;
  DWORD userId = 0;
  DWORD threadId = 0;
  bool sameProcess = false;
};

struct QueuedPost {
  MSG msg;
  SenderInfo sender;
};

class ThreadQueue;

// The reply slot of a send between two threads of this process.
struct LocalReply {
  std::atomic<bool> done{false};
  LRESULT result = 0;
  ReplyStatus status = ReplyStatus::Ok;
  std::shared_ptr<ThreadQueue> waiter;
};

// A message sent to one of the queue's windows, waiting to be handled.
struct IncomingSend {
  HWND hwnd = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  SenderInfo sender;
  std::shared_ptr<LocalReply> local;  // a waiting thread of this process, or null
  std::uint64_t connection = 0;       // the inbound connection of a remote Send, 0 for none
  std::uint64_t sequence = 0;
};

class ThreadQueue {
 public:
  // Calling thread: makes the calling thread's queue and endpoint. nullptr with *error on failure.
  static std::shared_ptr<ThreadQueue> Create(BusProcess& bus, LONG* error);
  ThreadQueue(const ThreadQueue&) = delete;
  ThreadQueue& operator=(const ThreadQueue&) = delete;
  ~ThreadQueue();

  DWORD ThreadId() const { return m_threadId; }
  std::uint32_t EndpointSlot() const { return m_endpointSlot; }
  int PollFd() const { return m_epollFd; }
  int ReplyFd() const { return m_replyFd; }

  // Any thread. False once the queue is closed (its thread ended).
  bool PushPosted(const QueuedPost& post);
  bool PushSent(std::shared_ptr<IncomingSend> send);
  // Any thread: wakes a reply wait of the owning thread.
  void SignalReply();

  // Moves all input that is ready into memory, waiting up to timeoutMs (0: not at all) when
  // there is none. Never calls a window procedure.
  void Gather(int timeoutMs);
  // Handles every queued sent message (including those that arrive meanwhile). True when it
  // handled at least one.
  bool DispatchSentMessages();
  // The oldest posted message passing the filter; removed when asked.
  bool TakePosted(HWND hwnd, UINT minMessage, UINT maxMessage, bool remove, QueuedPost* out);
  bool HasPostedOrQuit();
  void PostQuit(int exitCode);
  // Takes the quit request when one is pending and no posted message passes the filter.
  bool TakeQuit(bool remove, int* exitCode);
  void PurgeWindow(HWND hwnd);
  // Keeps PollFd readable while posted messages or a quit wait in memory, for a thread whose
  // loop is a foreign one (the bus's own loops look at memory before they wait).
  void SettleWake();
  void SetForeignLoop() { m_foreignLoop = true; }
  void ConsumeReplyWakes();
  // Publishes that the thread looks at its queue now, and whether it now blocks waiting for it.
  void NoteLook(bool waiting);

  // Calls a window procedure with the sender recorded for GetMessageSender.
  LRESULT CallProc(const LocalWindow& window, UINT message, WPARAM wParam, LPARAM lParam,
                   const SenderInfo& sender);
  SenderInfo SelfSender() const;
  void NoteRetrieved(const QueuedPost& post);
  SenderInfo SenderOfRetrieved(const MSG& msg) const;
  bool CurrentSender(SenderInfo* sender) const;

  void AddOwnedWindow(HWND hwnd) { m_owned.push_back(hwnd); }
  void RemoveOwnedWindow(HWND hwnd);

  // At thread exit: fails waiting senders, frees the thread's windows without calling their
  // procedures, closes the endpoint.
  void Shutdown();

 private:
  struct Inbound {
    std::uint64_t id = 0;
    DWORD processId = 0;
    DWORD userId = 0;
  };

  ThreadQueue(BusProcess& bus, DWORD threadId);
  LONG Open();
  void EnsureWake();
  void AcceptAll();
  void ReadInbound(int fd, bool hungUp);
  void CloseInbound(int fd);
  void Route(const Packet& packet, const Inbound& from);
  void Reply(std::uint64_t connection, std::uint64_t sequence, LRESULT result, ReplyStatus status);
  bool DispatchOneSent();

  BusProcess& m_bus;
  const DWORD m_threadId;
  std::uint32_t m_endpointSlot = ~0u;
  int m_epollFd = -1;
  int m_wakeFd = -1;
  int m_replyFd = -1;
  int m_listenFd = -1;
  std::atomic<bool> m_wakePending{false};

  // Shared with other threads, under m_mutex.
  std::mutex m_mutex;
  bool m_closed = false;
  std::deque<QueuedPost> m_posted;
  std::deque<std::shared_ptr<IncomingSend>> m_sent;

  // Owner only.
  std::unordered_map<int, Inbound> m_inbound;
  std::unordered_map<std::uint64_t, int> m_inboundById;
  std::uint64_t m_nextInboundId = 0;
  bool m_quit = false;
  int m_quitCode = 0;
  bool m_foreignLoop = false;
  std::vector<HWND> m_owned;
  std::vector<SenderInfo> m_senders;
  std::optional<QueuedPost> m_retrieved;
};

}  // namespace platform::bus

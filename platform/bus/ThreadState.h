#pragma once
// What the bus keeps per thread: the thread's queue (made on first use) and its connections to
// the endpoints of other processes. A connection belongs to the thread that made it, so the
// replies to that thread's sends come back on it and need no routing, and everything one thread
// posts to another thread travels on one connection, in order.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/bus/Wire.h"

namespace platform::bus {

class BusProcess;
class ThreadQueue;

class OutboundConnection {
 public:
  // Connects to the endpoint of thread `threadId` of the process with `token`, and checks that
  // the listener is that process (processId) of the user or root. nullptr with *error
  // (ERROR_INVALID_WINDOW_HANDLE when nothing listens there any more).
  static std::shared_ptr<OutboundConnection> Connect(BusProcess& bus, std::uint64_t token, DWORD threadId,
                                                     DWORD processId, LONG* error);
  OutboundConnection(const OutboundConnection&) = delete;
  OutboundConnection& operator=(const OutboundConnection&) = delete;
  ~OutboundConnection();

  int Fd() const { return m_fd; }
  // Reads one ready reply into `arrived` (one nobody waits for is dropped); marks the
  // connection broken at its end.
  void ReadReplies();

  bool broken = false;
  bool congested = false;  // a post found the receiver's buffer full and gave up waiting
  std::unordered_set<std::uint64_t> outstanding;
  std::unordered_map<std::uint64_t, Packet> arrived;

 private:
  explicit OutboundConnection(int fd) : m_fd(fd) {}
  int m_fd;
};

struct ThreadState {
  ThreadState() = default;
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;
  ~ThreadState();

  // The connection to an endpoint, made when there is none or the cached one broke.
  std::shared_ptr<OutboundConnection> Connection(BusProcess& bus, std::uint64_t token, DWORD threadId,
                                                 DWORD processId, LONG* error);
  void DropConnection(std::uint64_t token, DWORD threadId, const OutboundConnection* connection);

  std::shared_ptr<ThreadQueue> queue;
  std::uint64_t nextSequence = 0;

 private:
  struct KeyHash {
    std::size_t operator()(const std::pair<std::uint64_t, DWORD>& k) const { return std::hash<std::uint64_t>()(k.first ^ (static_cast<std::uint64_t>(k.second) << 17)); }
  };
  std::unordered_map<std::pair<std::uint64_t, DWORD>, std::shared_ptr<OutboundConnection>, KeyHash> m_connections;
};

// The calling thread's state.
ThreadState& CurrentThread();

// The calling thread's queue: made when `create` and there is none. nullptr with *error when
// there is none (ERROR_INVALID_THREAD_ID) or it cannot be made.
std::shared_ptr<ThreadQueue> CurrentQueue(BusProcess& bus, bool create, LONG* error);

}  // namespace platform::bus

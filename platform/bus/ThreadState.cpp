#include "platform/bus/ThreadState.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/bus/BusProcess.h"
#include "platform/bus/ThreadQueue.h"

namespace platform::bus {
namespace {

// Room for a burst of posts to a receiver that is busy for a moment; the kernel caps it.
constexpr int kSendBuffer = 1 << 20;
// A full backlog means the receiver has not accepted for a while; retried briefly.
constexpr int kConnectTries = 50;

}  // namespace

std::shared_ptr<OutboundConnection> OutboundConnection::Connect(BusProcess& bus, std::uint64_t token, DWORD threadId,
                                                                DWORD processId, LONG* error) {
  sockaddr_un address{};
  socklen_t length = 0;
  if (!bus.EndpointAddress(token, threadId, &address, &length)) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return nullptr;
  }
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    *error = ERROR_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  std::shared_ptr<OutboundConnection> connection(new OutboundConnection(fd));
  int failure = 0;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    failure = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : errno;
    if (failure != EAGAIN && failure != EINTR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (failure != 0) {
    *error = failure == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE;
    return nullptr;
  }
  // The listener must be the window's process, running as the user or as root.
  ucred peer{};
  socklen_t peerLength = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peerLength != sizeof peer ||
      static_cast<DWORD>(peer.pid) != processId || (peer.uid != ::geteuid() && peer.uid != 0)) {
    *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  const int size = kSendBuffer;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
  return connection;
}

OutboundConnection::~OutboundConnection() { ::close(m_fd); }

void OutboundConnection::ReadReplies() {
  // One packet per readiness: the waiting loop polls again while its reply is not in, which
  // saves the read that would only report an empty socket.
  std::uint8_t bytes[kPacketSize];
  ssize_t n;
  while ((n = ::recv(m_fd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_TRUNC)) < 0 && errno == EINTR) {
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) broken = true;
    return;
  }
  if (n == 0) {
    broken = true;
    return;
  }
  Packet packet;
  if (!DecodePacket(bytes, static_cast<std::size_t>(n), &packet) || packet.kind != PacketKind::Reply) return;
  // A reply to a send that gave up waiting is dropped; one to a send further down this thread's
  // stack of nested sends is kept for it.
  if (outstanding.count(packet.sequence)) arrived[packet.sequence] = packet;
}

ThreadState::~ThreadState() {
  if (queue) queue->Shutdown();
}

std::shared_ptr<OutboundConnection> ThreadState::Connection(BusProcess& bus, std::uint64_t token, DWORD threadId,
                                                            DWORD processId, LONG* error) {
  const auto key = std::make_pair(token, threadId);
  auto it = m_connections.find(key);
  if (it != m_connections.end() && !it->second->broken) return it->second;
  auto connection = OutboundConnection::Connect(bus, token, threadId, processId, error);
  if (connection) {
    m_connections[key] = connection;
  } else if (it != m_connections.end()) {
    m_connections.erase(it);
  }
  return connection;
}

void ThreadState::DropConnection(std::uint64_t token, DWORD threadId, const OutboundConnection* connection) {
  auto it = m_connections.find(std::make_pair(token, threadId));
  if (it != m_connections.end() && it->second.get() == connection) m_connections.erase(it);
}

ThreadState& CurrentThread() {
  thread_local ThreadState state;
  return state;
}

std::shared_ptr<ThreadQueue> CurrentQueue(BusProcess& bus, bool create, LONG* error) {
  ThreadState& state = CurrentThread();
  if (!state.queue && create) {
    state.queue = ThreadQueue::Create(bus, error);
    return state.queue;
  }
  if (!state.queue && error) *error = ERROR_INVALID_THREAD_ID;
  return state.queue;
}

}  // namespace platform::bus

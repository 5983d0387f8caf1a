/*
 * Keeps a set of loopback connections busy against a server from one background thread, using
 * non-blocking sockets. The constructor builds the request text and starts Run, which visits the
 * connections in rounds, sends what each can take and reopens those that ended. Callers read the
 * running totals under the mutex that also guards the stop flag, until the time limit or the
 * destructor ends the rounds.
 */
#include "HoldingClients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace tamrel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The slow request lacks the blank line that ends HTTP headers, so the server keeps waiting for
// more; the other kind is whole requests back to back.
std::string RequestOf(HoldingClients::Kind kind, const std::string& path, int pipelined) {
  if (kind == HoldingClients::Kind::SlowHeaders) return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::string request;
  for (int i = 0; i < pipelined; ++i) request += "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  return request;
}

// The k-th byte a slow client sends: its request line and host, then header fields for ever.
char SlowByte(const std::string& head, std::size_t k) {
  // With path "/" the head is 33 bytes, so k = 33 gives 'X' and k = 41, 8 bytes on, gives 'X'
  // again; no blank line ever comes.
  static const std::string field = "X-a: b\r\n";
  return k < head.size() ? head[k] : field[(k - head.size()) % field.size()];
}

int Open(int port, bool smallBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (smallBuffer) {
    // Before the connection, so that the window the peer is offered stays small.
    const int size = 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A connection that is not yet made, or whose send would block, is still held.
bool StillHeld() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN; }

}  // namespace

// The thread starts in the initialiser list, so the members Run uses must be declared before
// m_thread.
HoldingClients::HoldingClients(Kind kind, int port, int count, int limitMs, const std::string& path, int pipelined)
    : m_kind(kind),
      m_port(port),
      m_count(count),
      m_limit(std::chrono::milliseconds(limitMs)),
      m_request(RequestOf(kind, path, pipelined)),
      m_thread([this] { Run(); }) {}

HoldingClients::~HoldingClients() {
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

int HoldingClients::Cuts() const {
  std::lock_guard lock(m_mutex);
  return m_cuts;
}

int HoldingClients::Sent() const {
  std::lock_guard lock(m_mutex);
  return m_sent;
}

void HoldingClients::Run() {
  struct Held {
    int fd = -1;
    std::size_t sent = 0;
    bool connected = false;  // once: a refused connection is tried again, not counted as a cut
  };
  std::vector<Held> held(static_cast<std::size_t>(m_count));
  const bool slow = m_kind == Kind::SlowHeaders;
  const auto end = Clock::now() + m_limit;
  std::unique_lock lock(m_mutex);
  while (!m_stop && Clock::now() < end) {
    // Socket work runs unlocked so that callers reading the totals need not wait for a round.
    lock.unlock();
    int cuts = 0, sent = 0;
    for (Held& h : held) {
      if (h.fd >= 0) {
        bool keep = true;
        if (slow) {
          // Anything from the server, or its end, is the server's answer: the hold is cut.
          char reply;
          const ssize_t got = ::recv(h.fd, &reply, 1, MSG_DONTWAIT);
          keep = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
          if (keep) {
            const char c = SlowByte(m_request, h.sent);
            if (::send(h.fd, &c, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) {
              ++h.sent;
              h.connected = true;
            } else {
              keep = StillHeld();
            }
          }
        } else if (h.sent < m_request.size()) {
          // A partial send resumes at h.sent next round; once all is out, the connection stays
          // open with its answers unread.
          const ssize_t n = ::send(h.fd, m_request.data() + h.sent, m_request.size() - h.sent, MSG_DONTWAIT | MSG_NOSIGNAL);
          if (n > 0) {
            h.sent += static_cast<std::size_t>(n);
            h.connected = true;
            if (h.sent == m_request.size()) ++sent;
          } else {
            keep = StillHeld();
          }
        }
        if (!keep) {
          ::close(h.fd);
          h.fd = -1;
          cuts += h.connected ? 1 : 0;
        }
      }
      if (h.fd < 0) {
        // The fresh record restarts the request at its first byte; if Open fails, fd stays -1 and
        // the next round retries.
        h = Held{};
        h.fd = Open(m_port, !slow);
      }
    }
    lock.lock();
    m_cuts += cuts;
    m_sent += sent;
    // This sets the pace: a slow client sends at most one byte per 200 ms, while a stop ends the
    // wait at once.
    m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; });
  }
  for (const Held& h : held) {
    if (h.fd >= 0) ::close(h.fd);
  }
}

}  // namespace tamrel::testing

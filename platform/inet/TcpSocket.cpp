/*
 * Wraps one non-blocking TCP socket and gives it blocking calls with a time limit. Connect, Send
 * and Receive each fix a deadline at the start, try the system call first and wait in WaitFor only
 * when it would block, so repeated waits share one limit. They return 0 or an errno value and keep
 * a text for the failure. The descriptor is -1 whenever no socket is open.
 */
#include "platform/inet/TcpSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Never negative, since poll takes a negative time as no limit; the upper bound keeps the value
  // within an int.
  return static_cast<int>(std::clamp<long long>(left, 0, 1LL << 30));
}

}  // namespace

TcpSocket::~TcpSocket() { Close(); }

TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_errorText(std::move(other.m_errorText)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    Close();
    m_fd = std::exchange(other.m_fd, -1);
    m_errorText = std::move(other.m_errorText);
  }
  return *this;
}

void TcpSocket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

int TcpSocket::Fail(int code) {
  m_errorText = std::strerror(code);
  return code;
}

// Waits for `events` on the socket; 0 when ready, ETIMEDOUT or the poll error otherwise.
int TcpSocket::WaitFor(short events, int timeoutMs) {
  pollfd p{m_fd, events, 0};
  for (;;) {
    const auto start = Clock::now();
    const int n = ::poll(&p, 1, timeoutMs);
    // Also true for an error or a hang-up on the socket; the caller's next socket call brings that
    // to light.
    if (n > 0) return 0;
    if (n == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
    // A signal must not restart the full wait: 500 ms interrupted after 200 continue with about
    // 300.
    timeoutMs = MsLeft(start + std::chrono::milliseconds(timeoutMs));
  }
}

int TcpSocket::Connect(std::string_view host, int port, int timeoutMs) {
  Close();
  // Taken before the name lookup, so time spent there is missing from the connection attempts.
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  const std::string name(host);
  if (name.empty() || name.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos ||
      port < 1 || port > 65535) {
    return Fail(EINVAL);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &list); rc != 0) {
    // Lookup errors are not errno values, so the text comes from gai_strerror and a fixed errno
    // stands for them.
    m_errorText = ::gai_strerror(rc);
    return EHOSTUNREACH;
  }
  int last = ECONNREFUSED;
  for (addrinfo* a = list; a; a = a->ai_next) {
    m_fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (m_fd < 0) {
      last = errno;
      continue;
    }
    int rc = ::connect(m_fd, a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      rc = WaitFor(POLLOUT, MsLeft(deadline));
      if (rc == 0) {
        // Writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
        rc = error;
      }
    } else if (rc != 0) {
      rc = errno;
    }
    if (rc == 0) {
      const int one = 1;
      ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ::freeaddrinfo(list);
      m_errorText.clear();
      return 0;
    }
    // The error is kept and the socket closed before the next address is tried, so a failed
    // Connect leaves none open. Once the time is used up, the remaining addresses are skipped.
    last = rc;
    Close();
    if (rc == ETIMEDOUT || MsLeft(deadline) == 0) {
      last = ETIMEDOUT;
      break;
    }
  }
  ::freeaddrinfo(list);
  return Fail(last);
}

int TcpSocket::Send(const char* data, std::size_t size, int timeoutMs) {
  if (m_fd < 0) return Fail(ENOTCONN);
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  while (size > 0) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // would by default end the process. The call may take only part of the data; on a later
    // failure the caller does not learn how much went out.
    const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
    if (const int rc = WaitFor(POLLOUT, MsLeft(deadline)); rc != 0) return Fail(rc);
  }
  return 0;
}

int TcpSocket::Receive(char* buffer, std::size_t capacity, int timeoutMs, std::size_t& received) {
  received = 0;
  if (m_fd < 0) return Fail(ENOTCONN);
  // Receiving into an empty buffer would return 0 bytes, which is how the end of the connection
  // looks.
  if (capacity == 0) return Fail(EINVAL);
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
  for (;;) {
    const ssize_t n = ::recv(m_fd, buffer, capacity, 0);
    // Success with `received` 0 means the peer has closed its side. Data already there is returned
    // even with a time-out of 0.
    if (n >= 0) {
      received = static_cast<std::size_t>(n);
      return 0;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail(errno);
    if (const int rc = WaitFor(POLLIN, MsLeft(deadline)); rc != 0) return Fail(rc);
  }
}

}  // namespace platform

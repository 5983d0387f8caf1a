#pragma once
// A TCP client socket whose every wait is bounded: connect, send and receive each take a
// time-out. Results are errno values (0 for success), as the callers show them in messages:
// ETIMEDOUT for a time-out, EHOSTUNREACH for a host name that does not resolve.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves `host` and connects to the first address that answers within the time left of
  // `timeoutMs`. Closes a previous connection first.
  int Connect(std::string_view host, int port, int timeoutMs);

  // Sends all `size` bytes, waiting at most `timeoutMs` in all.
  int Send(const char* data, std::size_t size, int timeoutMs);
  int Send(std::string_view data, int timeoutMs) { return Send(data.data(), data.size(), timeoutMs); }

  // Receives what has arrived, at most `capacity` bytes, waiting at most `timeoutMs` for the
  // first byte. `received` is 0 when the peer closed the connection.
  int Receive(char* buffer, std::size_t capacity, int timeoutMs, std::size_t& received);

  void Close();
  bool IsOpen() const { return m_fd >= 0; }

  // The last failure in words (the resolver's text for resolution failures).
  const std::string& ErrorText() const { return m_errorText; }

 private:
  int Fail(int code);
  int WaitFor(short events, int timeoutMs);

  int m_fd = -1;
  std::string m_errorText;
};

}  // namespace platform

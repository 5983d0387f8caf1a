#pragma once
// What the frame programs write on their standard output: being "nph-" programs they write the
// whole HTTP response, status line included, and the web server passes it on unbuffered.
//
// Every write goes on until all bytes are out; a viewer who left (EPIPE, with SIGPIPE ignored:
// IgnoreBrokenPipe) or any other write error makes it return false, and the program then ends.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Makes a write to a closed connection fail with EPIPE instead of killing the program, so that
// it can leave its capture window and slot as it ends.
void IgnoreBrokenPipe();

// Writes all of `bytes` to `fd`, retrying after EINTR and short writes; false on any error.
bool WriteAll(int fd, std::span<const std::uint8_t> bytes);
bool WriteAll(int fd, std::string_view text);

// The status line's protocol: SERVER_PROTOCOL when it is HTTP/1.0 or HTTP/1.1, else HTTP/1.0.
std::string ResponseProtocol();

// The header lines that stop every cache from keeping the answer (each ends in CRLF).
std::string NoCacheHeaderLines();

// A whole non-streamed answer: status line, Content-Type, Content-Length, the no-cache lines,
// "Connection: close", then the body. `status` 200, 400, 404, 500 or 503 (others say "Error").
bool WriteHttpAnswer(int fd, int status, std::string_view contentType, std::span<const std::uint8_t> body);
bool WriteHttpAnswer(int fd, int status, std::string_view contentType, std::string_view body);

// A server-push stream (multipart/x-mixed-replace): every part replaces the one before in the
// browser's picture. Usage:
//   CServerPushWriter push(1);
//   if (!push.WriteHead()) return;
//   while (...) if (!push.WritePart("image/jpeg", jpeg)) break;
class CServerPushWriter {
 public:
  static constexpr std::string_view kBoundary = "tamrelframe";

  explicit CServerPushWriter(int fd) : m_fd(fd) {}

  // The status line 200, the multipart Content-Type with the boundary, the no-cache lines,
  // "Connection: close" and the first boundary line. Once only; false when it cannot be written.
  bool WriteHead();
  // One part: Content-Type, Content-Length, the bytes and the boundary line after them. The
  // boundary follows each part at once, since a browser shows a part only when it sees the
  // boundary that ends it. False when it cannot be written.
  bool WritePart(std::string_view contentType, std::span<const std::uint8_t> bytes);
  // The same in pieces, for bytes that come slowly: the part's head, its bytes in as many
  // writes as they come (`length` in all), and the boundary line after them.
  bool BeginPart(std::string_view contentType, std::size_t length);
  bool WriteBody(std::span<const std::uint8_t> bytes);
  bool EndPart();
  // Bytes written so far (head included).
  std::uint64_t BytesWritten() const { return m_written; }
  int Parts() const { return m_parts; }

 private:
  bool Write(std::span<const std::uint8_t> bytes);
  bool Write(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second, std::span<const std::uint8_t> third);
  int m_fd;
  bool m_headWritten = false;
  std::uint64_t m_written = 0;
  int m_parts = 0;
};

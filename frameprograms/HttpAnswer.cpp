/*
 * Composes HTTP responses and writes them straight to a descriptor, either as one complete answer
 * or as an endless multipart stream. For a stream, WriteHead comes first, followed by WritePart
 * for a picture already in memory, or BeginPart, WriteBody and EndPart for one that arrives in
 * pieces. Each boundary line both ends one part and opens the next, so the calls must keep that
 * order. A false result can leave half a header or picture written, and nothing sensible can
 * follow it on the same descriptor.
 */
#include "frameprograms/HttpAnswer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <sys/uio.h>
#include <unistd.h>

// The setting holds for the whole process, which is what plain write and writev need, as they have
// no per-call flag like MSG_NOSIGNAL.
void IgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since retrying it could loop for ever.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, std::string_view text) {
  return WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string ResponseProtocol() {
  const char* protocol = std::getenv("SERVER_PROTOCOL");
  // A string_view must not be built from a null pointer, hence the empty text for an unset
  // variable. Any other value, such as "HTTP/2.0", is answered as HTTP/1.0 rather than echoed.
  const std::string_view p = protocol ? protocol : "";
  return p == "HTTP/1.1" || p == "HTTP/1.0" ? std::string(p) : std::string("HTTP/1.0");
}

std::string NoCacheHeaderLines() {
  return "Cache-Control: no-store, no-cache, must-revalidate, max-age=0\r\n"
         "Pragma: no-cache\r\n"
         "Expires: Thu, 01 Jan 1970 00:00:00 GMT\r\n";
}

namespace {

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

}  // namespace

bool WriteHttpAnswer(int fd, int status, std::string_view contentType, std::span<const std::uint8_t> body) {
  std::string head = ResponseProtocol() + " " + std::to_string(status) + " " + Reason(status) + "\r\n";
  head += "Content-Type: ";
  head += contentType;
  // The length counts body bytes only, so it must come from the same span that is written below.
  head += "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  head += NoCacheHeaderLines();
  head += "Connection: close\r\n\r\n";
  return WriteAll(fd, head) && WriteAll(fd, body);
}

bool WriteHttpAnswer(int fd, int status, std::string_view contentType, std::string_view body) {
  return WriteHttpAnswer(fd, status, contentType,
                         std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

bool CServerPushWriter::Write(std::span<const std::uint8_t> bytes) {
  if (!WriteAll(m_fd, bytes)) return false;
  m_written += bytes.size();
  return true;
}

// The three pieces of a part in one system call where the pipe takes them: the web server then
// reads and sends the part at once, rather than waking up for each piece.
bool CServerPushWriter::Write(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second,
                              std::span<const std::uint8_t> third) {
  iovec pieces[3] = {{const_cast<std::uint8_t*>(first.data()), first.size()},
                     {const_cast<std::uint8_t*>(second.data()), second.size()},
                     {const_cast<std::uint8_t*>(third.data()), third.size()}};
  iovec* next = pieces;
  int left = 3;
  while (left > 0) {
    const ssize_t n = ::writev(m_fd, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    m_written += static_cast<std::uint64_t>(n);
    std::size_t done = static_cast<std::size_t>(n);
    // With pieces of 60, 1000 and 17 bytes and 500 written, the first is passed over and 440
    // remain, so the second resumes at offset 440 with 560 to go. Using >= also steps over an
    // empty piece; otherwise writev could be left with nothing to write, return 0 and look like a
    // failure.
    while (left > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --left;
    }
    if (left > 0) {
      next->iov_base = static_cast<std::uint8_t*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
  return true;
}

bool CServerPushWriter::WriteHead() {
  if (m_headWritten) return false;
  // Set before the write, so a head that failed half-way is not sent a second time.
  m_headWritten = true;
  std::string head = ResponseProtocol() + " 200 OK\r\n";
  head += "Content-Type: multipart/x-mixed-replace;boundary=";
  head += kBoundary;
  head += "\r\n";
  head += NoCacheHeaderLines();
  // The first boundary goes out with the head, which lets every part begin directly with its own
  // headers.
  head += "Connection: close\r\n\r\n--";
  head += kBoundary;
  head += "\r\n";
  return Write(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
}

bool CServerPushWriter::WritePart(std::string_view contentType, std::span<const std::uint8_t> bytes) {
  if (!m_headWritten) return false;
  std::string head = "Content-Type: ";
  head += contentType;
  head += "\r\nContent-Length: " + std::to_string(bytes.size()) + "\r\n\r\n";
  // The leading CRLF belongs to the boundary, not to the picture, so Content-Length leaves it out.
  // No closing boundary is written; the stream ends when the connection does.
  std::string end = "\r\n--";
  end += kBoundary;
  end += "\r\n";
  if (!Write(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()), bytes,
             std::span(reinterpret_cast<const std::uint8_t*>(end.data()), end.size()))) {
    return false;
  }
  // Only a part whose closing boundary went out is counted.
  ++m_parts;
  return true;
}

// This commits the stream to `length`. WriteBody does not add up what it is given, so the caller
// must supply exactly that many bytes before EndPart.
bool CServerPushWriter::BeginPart(std::string_view contentType, std::size_t length) {
  if (!m_headWritten) return false;
  std::string head = "Content-Type: ";
  head += contentType;
  head += "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
  return Write(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size()));
}

bool CServerPushWriter::WriteBody(std::span<const std::uint8_t> bytes) { return Write(bytes); }

bool CServerPushWriter::EndPart() {
  std::string end = "\r\n--";
  end += kBoundary;
  end += "\r\n";
  if (!Write(std::span(reinterpret_cast<const std::uint8_t*>(end.data()), end.size()))) return false;
  ++m_parts;
  return true;
}

#include "frameprograms/HttpAnswer.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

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

bool CServerPushWriter::WriteHead() {
  if (m_headWritten) return false;
  m_headWritten = true;
  std::string head = ResponseProtocol() + " 200 OK\r\n";
  head += "Content-Type: multipart/x-mixed-replace;boundary=";
  head += kBoundary;
  head += "\r\n";
  head += NoCacheHeaderLines();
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
  std::string end = "\r\n--";
  end += kBoundary;
  end += "\r\n";
  if (!Write(std::span(reinterpret_cast<const std::uint8_t*>(head.data()), head.size())) || !Write(bytes) ||
      !Write(std::span(reinterpret_cast<const std::uint8_t*>(end.data()), end.size()))) {
    return false;
  }
  ++m_parts;
  return true;
}

/*
 * Plays HTTP viewers against a server on the loopback address and records, per connection, the
 * status, the timed reads and each picture of a multipart answer. A thread started by the
 * constructor polls the connections and parses what arrives, while the test opens, stops and
 * closes viewers and asks for results. One index, the number Open returns, names a viewer in both
 * m_viewers and m_readers, and m_lock guards the two while that thread runs. Times are seconds
 * since construction.
 */
#include "StreamViewers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "TestSupport.h"

namespace tamrel::testing {

namespace {

// The steady clock keeps intervals right when the system time is set during a test.
std::int64_t StreamClockNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A header's value from a block of header lines, its name matched without regard to case.
std::string StreamHeaderValue(std::string_view head, std::string_view name) {
  std::size_t at = 0;
  while (at < head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(at, end - at);
    // The length test comes first because it keeps both the colon's index and the comparison
    // inside the line. The colon must follow directly, so "Content-Type" does not match
    // "Content-Type-Options: x".
    if (line.size() > name.size() && line[name.size()] == ':' &&
        std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
      std::string_view value = line.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      return std::string(value);
    }
    // After a last line without a line end this passes the head's size, which ends the loop.
    at = end + 2;
  }
  return {};
}

}  // namespace

// What the reading thread keeps of a viewer besides what the test sees.
struct StreamViewers::Reader {
  int fd = -1;
  // False leaves the socket open but unread, so the receive buffer fills and TCP holds the sender
  // back.
  bool reading = true;
  bool headDone = false;
  std::string boundary;  // "--" and the boundary; empty for an answer of one picture
  // Bytes received but not yet parsed; a head or a picture may be spread over several reads.
  std::string buffer;
};

int StreamViewer::Count(PictureKind kind) const {
  return static_cast<int>(std::count_if(parts.begin(), parts.end(), [&](const StreamPart& p) { return p.kind == kind; }));
}

double StreamViewer::CameraRate(double from, double to) const {
  if (to <= from) return 0;
  // The span is half open, so a part at the border of two adjoining spans counts in one of them.
  // 30 camera pictures from 2.0 to 5.0 give 10 a second.
  const auto n = std::count_if(parts.begin(), parts.end(),
                               [&](const StreamPart& p) { return p.kind == PictureKind::kCamera && p.at >= from && p.at < to; });
  return static_cast<double>(n) / (to - from);
}

double StreamViewer::First(PictureKind kind) const {
  for (const StreamPart& p : parts) {
    if (p.kind == kind) return p.at;
  }
  // No part can have this time, since times count up from 0.
  return -1;
}

StreamViewers::StreamViewers(int port, bool checkColour) : m_port(port), m_checkColour(checkColour), m_start(StreamClockNs()) {
  // Started in the body, after the initialisers, so Run finds the port, the colour flag and the
  // start time set.
  m_thread = std::thread([this] { Run(); });
}

StreamViewers::~StreamViewers() {
  {
    std::lock_guard lock(m_lock);
    m_stop = true;
  }
  // The lock is released before the join, as Run needs it to see m_stop. The descriptors are
  // closed only afterwards, when no poll can be using them.
  m_thread.join();
  for (Reader& r : m_readers) {
    if (r.fd >= 0) ::close(r.fd);
  }
}

double StreamViewers::Since() const { return static_cast<double>(StreamClockNs() - m_start) / 1e9; }
double StreamViewers::Now() const { return Since(); }

int StreamViewers::Open(const std::string& path, int receiveBuffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Set before connecting, because TCP agrees its window scaling in the handshake.
  if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(m_port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
                              "\r\nAccept: image/avif,image/webp,image/*,*/*;q=0.8\r\nConnection: keep-alive\r\n\r\n";
  // The socket still blocks here, so the request goes out whole or the open fails. MSG_NOSIGNAL
  // turns a connection the server has dropped into an error instead of a SIGPIPE that would end
  // the test.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  // Taken only after the network calls, so a slow connect does not hold up the reading of other
  // viewers. Both lists grow under the same lock and their indexes stay in step.
  std::lock_guard lock(m_lock);
  StreamViewer viewer;
  viewer.path = path;
  viewer.openedAt = Since();
  m_viewers.push_back(std::move(viewer));
  Reader reader;
  reader.fd = fd;
  m_readers.push_back(std::move(reader));
  return static_cast<int>(m_viewers.size()) - 1;
}

void StreamViewers::StopReading(int viewer) {
  std::lock_guard lock(m_lock);
  // A second call, or one after Close, changes nothing, so stoppedAt keeps its first value.
  if (viewer < 0 || viewer >= static_cast<int>(m_viewers.size()) || !m_readers[static_cast<std::size_t>(viewer)].reading) return;
  m_readers[static_cast<std::size_t>(viewer)].reading = false;
  m_viewers[static_cast<std::size_t>(viewer)].stoppedAt = Since();
}

void StreamViewers::Close(int viewer) {
  std::lock_guard lock(m_lock);
  if (viewer < 0 || viewer >= static_cast<int>(m_viewers.size())) return;
  Reader& r = m_readers[static_cast<std::size_t>(viewer)];
  if (r.fd >= 0) ::close(r.fd);
  // Marks the descriptor as gone: its number may be reused, and neither a second Close nor the
  // destructor may close it again.
  r.fd = -1;
  r.reading = false;
  m_viewers[static_cast<std::size_t>(viewer)].closed = true;
}

StreamViewer StreamViewers::Viewer(int viewer) const {
  std::lock_guard lock(m_lock);
  // A copy, so the test can examine it while reading goes on. The -1 of a failed Open makes at()
  // throw.
  return m_viewers.at(static_cast<std::size_t>(viewer));
}

bool StreamViewers::WaitFor(const std::function<bool(const std::vector<StreamViewer>&)>& done, int timeoutMs) const {
  return WaitUntil(
      [&] {
        std::lock_guard lock(m_lock);
        // The condition runs with the lock held, so reading waits for as long as it takes.
        return done(m_viewers);
      },
      timeoutMs);
}

std::uint64_t StreamViewers::BytesBetween(double from, double to) const {
  std::lock_guard lock(m_lock);
  std::uint64_t sum = 0;
  for (const StreamViewer& v : m_viewers) {
    for (const auto& [at, bytes] : v.reads) {
      // Counts everything received, headers and boundaries included.
      if (at >= from && at < to) sum += bytes;
    }
  }
  return sum;
}

namespace {

// What a picture shows: the stand-ins are 240 x 180, the busy one with red letters on it.
StreamPart ClassifyStreamPicture(tjhandle decoder, const std::string& jpeg, bool checkColour) {
  StreamPart part;
  part.bytes = jpeg.size();
  int subsampling = 0, colourspace = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  if (!decoder || tjDecompressHeader3(decoder, data, jpeg.size(), &part.width, &part.height, &subsampling, &colourspace) != 0 ||
      part.width <= 0 || part.height <= 0) {
    return part;
  }
  const bool standInSize = part.width == 240 && part.height == 180;
  // The header alone settles a camera picture's kind, which spares a full decode when colour is
  // not asked for.
  if (!standInSize && !checkColour) {
    part.kind = PictureKind::kCamera;
    return part;
  }
  std::vector<unsigned char> rgb(static_cast<std::size_t>(part.width) * static_cast<std::size_t>(part.height) * 3);
  if (tjDecompress2(decoder, data, jpeg.size(), rgb.data(), part.width, 0, part.height, TJPF_RGB, 0) != 0) return part;
  int red = 0, spread = 0;
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const int r = rgb[i], g = rgb[i + 1], b = rgb[i + 2];
    // A pixel of 200, 40, 40 counts as red; 200, 100, 40 does not.
    if (r > 150 && g < 80 && b < 80) ++red;
    // The largest difference between two channels of one pixel: 120, 118, 125 gives 7.
    spread = std::max({spread, std::abs(r - g), std::abs(g - b), std::abs(r - b)});
  }
  if (standInSize) {
    // More than 100 of the 43,200 pixels must be red, so a few stray ones do not make a busy
    // picture.
    part.kind = red > 100 ? PictureKind::kBusy : PictureKind::kNoPicture;
  } else {
    part.kind = PictureKind::kCamera;
  }
  part.colourSpread = subsampling == TJSAMP_GRAY || colourspace == TJCS_GRAY ? 0 : spread;
  return part;
}

}  // namespace

void StreamViewers::Run() {
  tjhandle decoder = tjInitDecompress();
  std::vector<char> chunk(256 * 1024);
  for (;;) {
    std::vector<pollfd> polled;
    std::vector<std::size_t> owners;
    {
      std::lock_guard lock(m_lock);
      if (m_stop) break;
      for (std::size_t i = 0; i < m_readers.size(); ++i) {
        if (m_readers[i].fd >= 0 && m_readers[i].reading && m_viewers[i].endedAt < 0) {
          polled.push_back({m_readers[i].fd, POLLIN, 0});
          // Skipped viewers leave gaps, so polled[k] belongs to viewer owners[k], not k.
          owners.push_back(i);
        }
      }
    }
    if (polled.empty()) {
      ::usleep(10 * 1000);
      continue;
    }
    // Waits without the lock, and at most 20 ms, so that new viewers and m_stop are noticed soon.
    if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
    std::lock_guard lock(m_lock);
    for (std::size_t k = 0; k < polled.size(); ++k) {
      const std::size_t i = owners[k];
      Reader& r = m_readers[i];
      StreamViewer& v = m_viewers[i];
      // Closed, or stopped, since the poll began (the descriptor's number may be another's now).
      if (polled[k].revents == 0 || r.fd != polled[k].fd || !r.reading) continue;
      // One read per viewer and round, so a fast stream does not keep the others waiting.
      const ssize_t n = ::recv(r.fd, chunk.data(), chunk.size(), 0);
      const double now = Since();
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) {
        // Zero is the server's close, less an error; either way the next round leaves this viewer
        // out.
        v.endedAt = now;
        continue;
      }
      v.reads.emplace_back(now, static_cast<std::size_t>(n));
      v.bytes += static_cast<std::uint64_t>(n);
      r.buffer.append(chunk.data(), static_cast<std::size_t>(n));
      if (!r.headDone) {
        const std::size_t end = r.buffer.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        // Keeps the last header's line end but not the blank line, which the erase below drops
        // too.
        const std::string head = r.buffer.substr(0, end + 2);
        r.buffer.erase(0, end + 4);
        r.headDone = true;
        const std::size_t space = head.find(' ');
        // "HTTP/1.1 200 OK" gives 200, the number after the first space.
        v.status = space == std::string::npos ? -1 : std::atoi(head.c_str() + space + 1);
        const std::string type = StreamHeaderValue(head, "Content-Type");
        const std::size_t b = type.find("boundary=");
        if (b != std::string::npos) {
          std::string name = type.substr(b + 9);
          if (const std::size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
          if (name.size() >= 2 && name.front() == '"') name = name.substr(1, name.size() - 2);
          // A type ending in boundary="frame" gives "--frame", as the boundary stands in the body.
          r.boundary = "--" + name;
        }
      }
      // An answer that is no stream (an error page) has no parts to count.
      if (r.boundary.empty()) continue;
      // Parts: the boundary line, the part's headers, the picture (by its Content-Length, else up
      // to the next boundary).
      for (;;) {
        // Each break for missing bytes leaves the buffer as it is, and the next read starts again
        // from this boundary.
        std::size_t at = r.buffer.find(r.boundary);
        if (at == std::string::npos) break;
        const std::size_t lineEnd = r.buffer.find("\r\n", at);
        if (lineEnd == std::string::npos) break;
        if (r.buffer.compare(at + r.boundary.size(), 2, "--") == 0) {
          r.buffer.clear();  // the closing boundary
          break;
        }
        // Searching from the boundary's own line end also finds the blank line of a part without
        // headers.
        const std::size_t headEnd = r.buffer.find("\r\n\r\n", lineEnd);
        if (headEnd == std::string::npos) break;
        const std::string partHead = r.buffer.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2));
        const std::size_t body = headEnd + 4;
        const std::string length = StreamHeaderValue(partHead, "Content-Length");
        std::size_t size = 0;
        if (!length.empty()) {
          size = static_cast<std::size_t>(std::strtoull(length.c_str(), nullptr, 10));
          if (r.buffer.size() < body + size) break;
        } else {
          const std::size_t next = r.buffer.find("\r\n" + r.boundary, body);
          if (next == std::string::npos) break;
          // The line end before the next boundary belongs to the boundary, not to the picture.
          size = next - body;
        }
        StreamPart part = ClassifyStreamPicture(decoder, r.buffer.substr(body, size), m_checkColour);
        // The time of the read that completed the picture; pictures completed by one read share
        // it.
        part.at = now;
        v.parts.push_back(part);
        r.buffer.erase(0, body + size);
      }
    }
  }
  if (decoder) tjDestroy(decoder);
}

}  // namespace tamrel::testing

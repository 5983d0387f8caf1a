// The webcast benchmark's viewers of one side: many connections to one server-push stream, read
// by one thread (epoll) as a browser's camera page reads them, each part's picture number looked
// up in the camera's table of send times, so that every viewer's frames, gaps, the age of each
// picture received (camera send to viewer receipt) and its first picture are known.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "WebcastCamera.h"

namespace bench::webcast {

// What one viewer saw.
struct ViewerFigures {
  bool connected = false;
  int status = 0;                 // the HTTP status of the reply
  std::int64_t connectNs = 0;     // when it connected
  std::int64_t firstByteNs = 0;   // the reply's first bytes; 0 when none came
  std::int64_t firstNs = 0;       // its first picture of the camera; 0 when none
  std::uint64_t frames = 0;       // new pictures of the camera, in the span
  std::uint64_t repeats = 0;      // parts with the picture before, in the span
  std::uint64_t others = 0;       // parts with no picture of the camera (busy, no picture), all along
  std::uint64_t bytes = 0;        // in the span
  std::int64_t longestGapNs = 0;  // the longest time without a new picture, in the span
  bool cut = false;               // the server ended the stream before the viewer did
  std::vector<float> agesMs;      // of the new pictures of the span
};

class ViewerSet {
 public:
  // Connects `count` viewers to 127.0.0.1:port asking `path`; their pictures' ages are read from
  // `camera`'s table.
  ViewerSet(int count, int port, const std::string& path, const Camera& camera)
      : m_camera(camera), m_viewers(static_cast<std::size_t>(count)) {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0 (X11; Linux x86_64)\r\n"
                                "Accept: image/avif,image/webp,*/*\r\nConnection: keep-alive\r\n\r\n";
    for (int i = 0; i < count; ++i) {
      Viewer& v = m_viewers[static_cast<std::size_t>(i)];
      v.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      v.figures.connectNs = NowNs();
      if (v.fd < 0 || ::connect(v.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::send(v.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        if (v.fd >= 0) ::close(v.fd);
        v.fd = -1;
        continue;
      }
      v.figures.connected = true;
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = static_cast<std::uint64_t>(i);
      ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, v.fd, &event);
    }
    m_thread = std::thread([this] { Read(); });
  }
  ~ViewerSet() { Stop(); }
  ViewerSet(const ViewerSet&) = delete;
  ViewerSet& operator=(const ViewerSet&) = delete;

  // The span: from Begin, what the viewers receive counts; End closes it.
  void Begin() {
    std::lock_guard lock(m_lock);
    m_spanStart = NowNs();
    for (Viewer& v : m_viewers) v.lastNewNs = std::max(v.lastNewNs, m_spanStart);
    m_secondBytes.assign(1, 0);
    m_measuring = true;
  }
  void End() {
    std::lock_guard lock(m_lock);
    m_spanEnd = NowNs();
    m_measuring = false;
    for (Viewer& v : m_viewers) v.figures.longestGapNs = std::max(v.figures.longestGapNs, m_spanEnd - v.lastNewNs);
  }
  // Closes every connection (the viewers leave).
  void Stop() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
    for (Viewer& v : m_viewers) {
      if (v.fd >= 0) ::close(v.fd);
      v.fd = -1;
    }
    if (m_epoll >= 0) ::close(m_epoll);
    m_epoll = -1;
  }

  int WithPicture() {
    std::lock_guard lock(m_lock);
    return static_cast<int>(std::count_if(m_viewers.begin(), m_viewers.end(), [](const Viewer& v) { return v.figures.firstNs; }));
  }
  std::vector<ViewerFigures> Figures() {
    std::lock_guard lock(m_lock);
    std::vector<ViewerFigures> all;
    for (const Viewer& v : m_viewers) all.push_back(v.figures);
    return all;
  }
  double SpanSeconds() const { return static_cast<double>(m_spanEnd - m_spanStart) / 1e9; }
  // The bytes all viewers received in each second of the span.
  std::vector<std::uint64_t> SecondBytes() {
    std::lock_guard lock(m_lock);
    return m_secondBytes;
  }

 private:
  struct Viewer {
    int fd = -1;
    std::string buffer;
    std::size_t at = 0;
    int lastCode = -1;
    std::int64_t lastNewNs = 0;
    ViewerFigures figures;
  };

  static std::size_t FindNoCase(std::string_view text, std::string_view word) {
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
  }

  // A picture of the camera's or another, known by its bytes: every viewer of a side gets the
  // same bytes for one picture, which is read once.
  int CodeOf(std::string_view jpeg) {
    const std::size_t hash = std::hash<std::string_view>{}(jpeg);
    const auto found = m_codes.find(hash);
    if (found != m_codes.end()) return found->second;
    if (m_codes.size() > 4096) m_codes.clear();
    const int code = m_reader.Read(reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    m_codes[hash] = code;
    return code;
  }

  void Picture(Viewer& v, std::string_view jpeg, std::int64_t now) {
    if (jpeg.size() < 4 || jpeg.substr(0, 2) != "\xFF\xD8") return;
    const int code = CodeOf(jpeg);
    if (code < 0) {
      ++v.figures.others;
      return;
    }
    if (!v.figures.firstNs) v.figures.firstNs = now;
    const bool fresh = code != v.lastCode;
    v.lastCode = code;
    if (!m_measuring) {
      if (fresh) v.lastNewNs = now;
      return;
    }
    if (!fresh) {
      ++v.figures.repeats;
      return;
    }
    ++v.figures.frames;
    v.figures.longestGapNs = std::max(v.figures.longestGapNs, now - v.lastNewNs);
    v.lastNewNs = now;
    const std::int64_t sent = m_camera.SentAt(code);
    if (sent > 0 && sent <= now) v.figures.agesMs.push_back(static_cast<float>(now - sent) / 1e6f);
  }

  void Parse(Viewer& v, std::int64_t now) {
    for (;;) {
      const std::size_t end = v.buffer.find("\r\n\r\n", v.at);
      if (end == std::string::npos) break;
      const std::string_view head(v.buffer.data() + v.at, end - v.at);
      const std::size_t body = end + 4;
      if (v.figures.status == 0) {
        std::sscanf(v.buffer.c_str() + v.at, "HTTP/%*s %d", &v.figures.status);
        if (v.figures.status == 0) v.figures.status = -1;
        v.at = body;
        continue;
      }
      const std::size_t field = FindNoCase(head, "content-length:");
      if (field != std::string_view::npos) {
        const std::size_t length = std::strtoul(head.data() + field + 15, nullptr, 10);
        if (v.buffer.size() < body + length) break;
        Picture(v, std::string_view(v.buffer.data() + body, length), now);
        v.at = body + length;
        continue;
      }
      if (v.buffer.compare(body, 2, "\xFF\xD8") == 0) {
        const std::size_t last = v.buffer.find("\xFF\xD9", body + 2);
        if (last == std::string::npos) break;
        Picture(v, std::string_view(v.buffer.data() + body, last + 2 - body), now);
        v.at = last + 2;
        continue;
      }
      v.at = body;  // headers of no picture
    }
    if (v.at > (1u << 20) || v.at == v.buffer.size()) {
      v.buffer.erase(0, v.at);
      v.at = 0;
    }
  }

  void Read() {
    std::vector<char> chunk(1 << 18);
    epoll_event events[64];
    while (!m_quit) {
      const int n = ::epoll_wait(m_epoll, events, 64, 100);
      if (n <= 0) continue;
      std::lock_guard lock(m_lock);
      for (int e = 0; e < n; ++e) {
        Viewer& v = m_viewers[events[e].data.u64];
        if (v.fd < 0) continue;
        const ssize_t got = ::recv(v.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
        const std::int64_t now = NowNs();
        if (got > 0) {
          if (!v.figures.firstByteNs) v.figures.firstByteNs = now;
          if (m_measuring) {
            v.figures.bytes += static_cast<std::uint64_t>(got);
            const auto second = static_cast<std::size_t>((now - m_spanStart) / 1000000000);
            if (m_secondBytes.size() <= second) m_secondBytes.resize(second + 1, 0);
            m_secondBytes[second] += static_cast<std::uint64_t>(got);
          }
          v.buffer.append(chunk.data(), static_cast<std::size_t>(got));
          Parse(v, now);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, v.fd, nullptr);
          ::close(v.fd);
          v.fd = -1;
          v.figures.cut = true;
        }
      }
    }
  }

  const Camera& m_camera;
  std::vector<Viewer> m_viewers;
  CodeReader m_reader;
  std::unordered_map<std::size_t, int> m_codes;
  std::vector<std::uint64_t> m_secondBytes;
  std::mutex m_lock;
  int m_epoll = -1;
  std::int64_t m_spanStart = 0, m_spanEnd = 0;
  bool m_measuring = false;
  std::atomic<bool> m_quit{false};
  std::thread m_thread;
};

}  // namespace bench::webcast

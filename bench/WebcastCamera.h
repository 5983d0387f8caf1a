// The webcast benchmark's camera: 640 x 480 JPEGs at 15 frames/s as multipart MJPEG over HTTP on
// 127.0.0.1, each frame carrying its number in big black and white blocks along its top that
// survive re-encoding (low quality, grey, a smaller size), and a table of the time each number
// was last sent, so that a viewer can tell how old the picture it receives is.
#pragma once

#include <turbojpeg.h>

#include "RoadBenchSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench::webcast {

constexpr int kWidth = 640, kHeight = 480;
constexpr int kFrameRate = 15;
constexpr int kCodeBits = 8;  // frame numbers 0-255: the loop lasts 17 s, longer than any age
constexpr int kCodes = 1 << kCodeBits;
constexpr int kCodeBand = 64;  // the blocks' height at the picture's top
constexpr char kBoundary[] = "myboundary";

inline std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frame `code`: a textured scene with a block moving across it, the code's bits as blocks
// (white for 1) across the top, the highest bit first.
inline std::vector<unsigned char> CodedJpeg(int code, int quality) {
  std::vector<unsigned char> rgb = bench::road::SceneRgb(code % 20, kWidth, kHeight);
  for (int y = 0; y < kCodeBand; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * kWidth + x) * 3];
      const int bit = kCodeBits - 1 - x / (kWidth / kCodeBits);
      p[0] = p[1] = p[2] = (code >> bit & 1) ? 255 : 0;
    }
  }
  return bench::road::RgbJpeg(rgb, kWidth, kHeight, quality);
}

// Reads the code of a received picture, decoded at an eighth of its size (or what the library
// offers nearest below 80 x 60); -1 when the picture carries none (a busy or no-picture image).
class CodeReader {
 public:
  CodeReader() : m_tj(tjInitDecompress()) {}
  ~CodeReader() { tjDestroy(m_tj); }
  CodeReader(const CodeReader&) = delete;
  CodeReader& operator=(const CodeReader&) = delete;

  int Read(const unsigned char* jpeg, std::size_t size) {
    int width = 0, height = 0, sub = 0, colours = 0;
    if (tjDecompressHeader3(m_tj, jpeg, static_cast<unsigned long>(size), &width, &height, &sub, &colours) != 0) return -1;
    if (width * 3 != height * 4) return -1;  // not the camera's shape
    const int w = std::max(1, width / 8), h = std::max(1, height / 8);
    m_grey.resize(static_cast<std::size_t>(width) * height);
    if (tjDecompress2(m_tj, jpeg, static_cast<unsigned long>(size), m_grey.data(), w, 0, h, TJPF_GRAY, TJFLAG_FASTDCT) != 0)
      return -1;
    int sw = 0, sh = 0;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; i < count; ++i) {  // the size the library decoded to: the largest within w x h
      const int tw = TJSCALED(width, factors[i]), th = TJSCALED(height, factors[i]);
      if (tw <= w && th <= h && tw * th > sw * sh) sw = tw, sh = th;
    }
    if (sw == 0) return -1;
    const int y = sh * (kCodeBand / 2) / kHeight;
    int code = 0;
    for (int bit = 0; bit < kCodeBits; ++bit) {
      const int x = sw * (bit * 2 + 1) / (kCodeBits * 2);
      const int v = m_grey[static_cast<std::size_t>(y) * sw + x];
      if (v > 40 && v < 215) return -1;  // neither black nor white: no code band here
      code = code << 1 | (v >= 128 ? 1 : 0);
    }
    return code;
  }

 private:
  tjhandle m_tj;
  std::vector<unsigned char> m_grey;
};

// The camera: a listening socket on 127.0.0.1; every client that connects (and sends anything,
// its request) gets the stream, paced from one clock: frame t at start + t / 15 s, frame t's
// code t mod 256. A client that cannot take a frame in time gets the next one instead.
class Camera {
 public:
  explicit Camera(const std::vector<std::vector<unsigned char>>& frames) : m_frames(frames) {
    for (auto& t : m_sent) t.store(0);
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    m_port = ntohs(address.sin_port);
    m_accept = std::thread([this] { Accept(); });
  }
  ~Camera() {
    m_quit = true;
    if (m_accept.joinable()) m_accept.join();
    std::lock_guard lock(m_lock);
    for (auto& t : m_clients) t.join();
    if (m_listen >= 0) ::close(m_listen);
  }
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  int Port() const { return m_port; }
  // When frame `code` was last sent (steady clock, ns), the last write of it to any client
  // starting then; 0 when never.
  std::int64_t SentAt(int code) const { return m_sent[static_cast<std::size_t>(code) % kCodes].load(); }
  std::uint64_t FramesSent() const { return m_framesSent.load(); }
  static const char* Path() { return "/video.mjpg"; }

 private:
  void Accept() {
    while (!m_quit) {
      pollfd p{m_listen, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(m_lock);
      m_clients.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    // The request: read what comes within 2 s, then stream whatever it asked.
    char request[4096];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 2000) > 0) (void)!::read(fd, request, sizeof request);
    const std::string head = std::string("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=") +
                             kBoundary + "\r\nCache-Control: no-cache\r\nConnection: close\r\n\r\n";
    if (!WriteAll(fd, head.data(), head.size())) return Close(fd);
    const std::int64_t period = 1000000000 / kFrameRate;
    std::int64_t t = (NowNs() - kEpoch) / period + 1;
    while (!m_quit) {
      const std::int64_t due = kEpoch + t * period;
      const std::int64_t wait = due - NowNs();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
      const int code = static_cast<int>(t % kCodes);
      const auto& jpeg = m_frames[static_cast<std::size_t>(code) % m_frames.size()];
      const std::string part = std::string("\r\n--") + kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                               std::to_string(jpeg.size()) + "\r\n\r\n";
      m_sent[static_cast<std::size_t>(code)].store(NowNs());
      if (!WriteAll(fd, part.data(), part.size()) ||
          !WriteAll(fd, reinterpret_cast<const char*>(jpeg.data()), jpeg.size()))
        break;
      ++m_framesSent;
      // A client that fell behind takes the frame that is due now.
      t = std::max(t + 1, (NowNs() - kEpoch) / period);
    }
    Close(fd);
  }
  static void Close(int fd) { ::close(fd); }
  bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0 && !m_quit) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return size == 0;
  }

  // One clock for every camera: their frames of one number go out together.
  inline static const std::int64_t kEpoch = NowNs();
  const std::vector<std::vector<unsigned char>>& m_frames;
  std::array<std::atomic<std::int64_t>, kCodes> m_sent;
  std::atomic<std::uint64_t> m_framesSent{0};
  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_quit{false};
  std::mutex m_lock;
  std::vector<std::thread> m_clients;
  std::thread m_accept;
};

}  // namespace bench::webcast

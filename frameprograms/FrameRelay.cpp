#include "frameprograms/FrameRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "frameprograms/FrameClient.h"
#include "frameprograms/FramePrograms.h"
#include "frameprograms/Pictures.h"
#include "platform/kernel/AbstractSocket.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;

std::string FormatRelayRequest(const RelayRequest& r) {
  std::string line = r.mode == RelayMode::kStream ? "stream" : r.mode == RelayMode::kStill ? "still" : "gif";
  line += " " + std::to_string(r.device) + " " + std::to_string(r.video) + " " + std::to_string(r.tag);
  if (r.mode == RelayMode::kGif) line += " " + std::to_string(r.width) + " " + std::to_string(r.height);
  return line + "\n";
}

bool ParseRelayRequest(const std::string& line, RelayRequest& r) {
  if (line.size() > kRelayMaxRequest || line.empty() || line.back() != '\n') return false;
  std::istringstream in(line.substr(0, line.size() - 1));
  std::string mode;
  long long device = 0, video = 0, tag = 0, width = 0, height = 0;
  if (!(in >> mode >> device >> video >> tag)) return false;
  if (mode == "stream") {
    r.mode = RelayMode::kStream;
  } else if (mode == "still") {
    r.mode = RelayMode::kStill;
  } else if (mode == "gif") {
    r.mode = RelayMode::kGif;
    if (!(in >> width >> height) || width < 1 || height < 1 || width > 2048 || height > 2048) return false;
  } else {
    return false;
  }
  std::string rest;
  if (in >> rest) return false;
  if (device < -1 || device > 255 || video < 0 || video > 255 || tag < 0 || tag > 0xFFFFFFFFLL) return false;
  r.device = static_cast<int>(device);
  r.video = static_cast<int>(video);
  r.tag = static_cast<DWORD>(tag);
  r.width = static_cast<int>(width);
  r.height = static_cast<int>(height);
  return true;
}

std::string FrameRelayName(long serverPid) { return "tamrel-frames-" + std::to_string(serverPid); }

namespace {

bool SendAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReceiveAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, bytes, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The head and the picture in one call, so that the frame program wakes once for the message
// rather than once for its head and again for the bytes.
bool SendMessage(int fd, char kind, const std::vector<std::uint8_t>& bytes) {
  std::uint8_t head[8] = {static_cast<std::uint8_t>(kind), 0, 0, 0};
  const auto length = static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  iovec pieces[2] = {{head, sizeof head}, {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}};
  msghdr message{};
  message.msg_iov = pieces;
  message.msg_iovlen = 2;
  ssize_t n = 0;
  do {
    n = ::sendmsg(fd, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  const auto sent = static_cast<std::size_t>(n);
  // What a full socket did not take goes as the rest of its piece.
  if (sent < sizeof head) return SendAll(fd, head + sent, sizeof head - sent) && SendAll(fd, bytes.data(), bytes.size());
  return SendAll(fd, bytes.data() + (sent - sizeof head), bytes.size() - (sent - sizeof head));
}

}  // namespace

// ---- the frame programs' side ----

namespace {

// An abstract socket name can be bound by anyone first: the relay counts only when it runs as
// the account the web server named, the one that started it.
bool RelayIsOurs(int fd, unsigned relayUid) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  return static_cast<unsigned>(peer.uid) == relayUid;
}

}  // namespace

unsigned ExpectedRelayUid() {
  const char* text = std::getenv(kFrameRelayUidVariable);
  if (text && *text >= '0' && *text <= '9') {
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(text, &end, 10);
    if (errno == 0 && end && *end == '\0' && uid < 0xFFFFFFFFul) return static_cast<unsigned>(uid);
  }
  return static_cast<unsigned>(::geteuid());
}

bool CRelayConnection::Open(const std::string& name, const RelayRequest& request) {
  return Open(name, request, ExpectedRelayUid());
}

CRelayConnection::~CRelayConnection() { Close(); }

void CRelayConnection::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

bool CRelayConnection::Open(const std::string& name, const RelayRequest& request, unsigned relayUid) {
  Close();
  if (name.empty()) return false;
  m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return false;
  // The relay sends a picture at least every few seconds; one that stops sending for this long
  // is hung, and the viewer's program ends rather than wait on it for ever.
  const timeval patience{30, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  socklen_t length = 0;
  const sockaddr_un address = platform::AbstractSocketAddress(name, length);
  const std::string line = FormatRelayRequest(request);
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || !RelayIsOurs(m_fd, relayUid) ||
      !SendAll(m_fd, line.data(), line.size())) {
    Close();
    return false;
  }
  return true;
}

bool CRelayConnection::Next(char& kind, std::vector<std::uint8_t>& bytes) {
  std::uint8_t head[8];
  if (m_fd < 0 || !ReceiveAll(m_fd, head, sizeof head)) return false;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(head[4 + i]) << (8 * i);
  if (length > kRelayMaxPicture) return false;
  kind = static_cast<char>(head[0]);
  bytes.resize(length);
  return ReceiveAll(m_fd, bytes.data(), length);
}

// ---- the relay's side ----

namespace {

std::atomic<bool> g_relayStop{false};

// With TAMREL_FRAME_RELAY_TRACE set, why a viewer got a stand-in picture, on standard error.
template <typename... Args>
void Trace(const char* format, Args... args) {
  static const bool on = std::getenv("TAMREL_FRAME_RELAY_TRACE") != nullptr;
  if (!on) return;
  std::fprintf(stderr, "tmframes: ");
  std::fprintf(stderr, format, args...);
  std::fprintf(stderr, "\n");
}
std::atomic<int> g_viewers{0};

void OnRelayStop(int) { g_relayStop = true; }

// One JPEG per frame for every viewer of an input: the first viewer to see a new frame
// encodes it, the others take the same bytes.
class CSharedEncoder {
 public:
  std::shared_ptr<const std::vector<std::uint8_t>> Jpeg(int device, int video, const ViewerFrame& frame) {
    std::lock_guard lock(m_lock);
    for (Entry& e : m_entries) {
      if (e.device != device || e.video != video) continue;
      if (e.stamp != frame.stamp || !e.jpeg) {
        e.jpeg = std::make_shared<const std::vector<std::uint8_t>>(EncodeFrameJpeg(frame));
        e.stamp = frame.stamp;
      }
      return e.jpeg;
    }
    m_entries.push_back({device, video, frame.stamp, std::make_shared<const std::vector<std::uint8_t>>(EncodeFrameJpeg(frame))});
    return m_entries.back().jpeg;
  }

 private:
  struct Entry {
    int device;
    int video;
    DWORD stamp;
    std::shared_ptr<const std::vector<std::uint8_t>> jpeg;
  };
  std::mutex m_lock;
  std::vector<Entry> m_entries;
};

CSharedEncoder g_encoder;

// Waits up to `ms` for the viewer's side to go (the frame program ended or was killed); true
// when it went, or a stop was asked for.
bool ViewerGone(int fd, int ms) {
  pollfd p{fd, POLLIN | POLLRDHUP, 0};
  const int n = ::poll(&p, 1, std::max(ms, 0));
  return g_relayStop || (n > 0 && (p.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0);
}

bool ReadRequestLine(int fd, std::string& line) {
  char c = 0;
  const DWORD start = platform::GetTickCount();
  while (line.size() < kRelayMaxRequest) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) {
      if (g_relayStop || platform::TickElapsed(platform::GetTickCount(), start, 5000)) return false;
      continue;
    }
    if (::recv(fd, &c, 1, 0) != 1) return false;
    line += c;
    if (c == '\n') return true;
  }
  return false;
}

const std::vector<std::uint8_t>& StandInJpeg(CFrameClient::Outcome outcome) {
  static const std::vector<std::uint8_t> none = EncodeFrameJpeg(NoPictureFrame());
  static const std::vector<std::uint8_t> busy = EncodeFrameJpeg(BusyFrame());
  return outcome == CFrameClient::Outcome::kBusy ? busy : none;
}

// Waits for the first frame of a new registration, a fresh one while one may come in time;
// false when none came at all.
bool FirstFrame(int fd, CFrameClient& client, ViewerFrame& frame) {
  const DWORD start = platform::GetTickCount();
  bool any = false;
  for (int pause = 10;; pause = std::min(pause * 2, 100)) {
    const CFrameClient::FrameResult result = client.NextFrame(frame);
    if (result == CFrameClient::FrameResult::kGone) {
      Trace("the capture window ended the registration (%08x)", client.LastReply());
      return false;
    }
    any = any || result == CFrameClient::FrameResult::kFrame;
    if (any && IsFreshFrame(platform::GetTickCount(), frame.stamp)) return true;
    if (platform::TickElapsed(platform::GetTickCount(), start, kFirstFrameWaitMs)) return any;
    if (ViewerGone(fd, pause)) return false;
  }
}

void StreamTo(int fd, CFrameClient& client, ViewerFrame& frame) {
  const int minIntervalMs = 1000 / kStreamMaxFramesPerSecond;
  for (;;) {
    const auto jpeg = g_encoder.Jpeg(client.Device(), client.Video(), frame);
    if (jpeg->empty() || !SendMessage(fd, 'J', *jpeg)) return;
    const DWORD sent = platform::GetTickCount();
    client.ReportSent(jpeg->size());
    // The next frame no sooner than the frame rate allows and the granted bandwidth pays for
    // (kbit/s are bits per millisecond).
    int wait = minIntervalMs;
    if (client.Granted() > 0) {
      wait = std::max<int>(wait, static_cast<int>(std::min<std::size_t>(jpeg->size() * 8 / static_cast<std::size_t>(client.Granted()), 60000)));
    }
    if (ViewerGone(fd, wait)) return;
    // A frame that stays the same past kStreamRepeatMs is sent again: it keeps the web server
    // and the viewer's connection alive.
    for (int pause = 5;; pause = std::min(pause * 2, 40)) {
      const CFrameClient::FrameResult result = client.NextFrame(frame);
      if (result == CFrameClient::FrameResult::kGone) return;
      if (result == CFrameClient::FrameResult::kFrame) break;
      if (platform::TickElapsed(platform::GetTickCount(), sent, kStreamRepeatMs)) break;
      client.ReportSent(0);
      if (ViewerGone(fd, pause)) return;
    }
  }
}

void ServeViewer(int fd) {
  std::string line;
  RelayRequest request;
  if (ReadRequestLine(fd, line) && ParseRelayRequest(line, request)) {
    CFrameClient client;
    const CFrameClient::Outcome outcome = client.Open(request.device, request.video, request.tag);
    ViewerFrame frame;
    const bool ready = outcome == CFrameClient::Outcome::kReady;
    if (!ready) Trace("device %d input %d: outcome %d", request.device, request.video, static_cast<int>(outcome));
    if (!ready || !FirstFrame(fd, client, frame)) {
      if (ready) Trace("device %d input %d: no first frame", request.device, request.video);
      const CFrameClient::Outcome why = ready ? CFrameClient::Outcome::kNoSource : outcome;
      if (request.mode == RelayMode::kGif) {
        const ViewerFrame standIn = why == CFrameClient::Outcome::kBusy ? BusyFrame() : NoPictureFrame();
        SendMessage(fd, 'G', EncodeFrameGif(standIn, request.width, request.height));
      } else {
        SendMessage(fd, 'S', StandInJpeg(why));
      }
    } else if (request.mode == RelayMode::kStream) {
      StreamTo(fd, client, frame);
    } else if (request.mode == RelayMode::kGif) {
      SendMessage(fd, 'G', EncodeFrameGif(frame, request.width, request.height));
    } else {
      SendMessage(fd, 'J', *g_encoder.Jpeg(client.Device(), client.Video(), frame));
    }
    client.Close();
  }
  ::close(fd);
  --g_viewers;
}

bool PeerAllowed(int fd, const std::vector<unsigned>& allowed) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  if (peer.uid == ::geteuid()) return true;
  return std::find(allowed.begin(), allowed.end(), static_cast<unsigned>(peer.uid)) != allowed.end();
}

}  // namespace

int RunFrameRelay(const std::string& name, const std::vector<unsigned>& allowedUids, int listenFd) {
  struct sigaction action {};
  action.sa_handler = OnRelayStop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  int listener = listenFd;
  if (listener >= 0) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(listener, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
      std::fprintf(stderr, "tmframes: descriptor %d for %s is no listening socket\n", listener, name.c_str());
      return 2;
    }
    ::fcntl(listener, F_SETFD, FD_CLOEXEC);
  } else {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = platform::AbstractSocketAddress(name, length);
    if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(listener, 64) != 0) {
      std::fprintf(stderr, "tmframes: cannot listen on %s: %s\n", name.c_str(), std::strerror(errno));
      return 2;
    }
  }
  while (!g_relayStop) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!PeerAllowed(fd, allowedUids) || g_viewers >= kConnectionLastSlot + 1) {
      ::close(fd);
      continue;
    }
    ++g_viewers;
    std::thread(ServeViewer, fd).detach();
  }
  ::close(listener);
  // Every viewer leaves its capture window and slot before the relay ends.
  const DWORD start = platform::GetTickCount();
  while (g_viewers > 0 && !platform::TickElapsed(platform::GetTickCount(), start, 10000)) {
    ::usleep(20000);
  }
  return 0;
}

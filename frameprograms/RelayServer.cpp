// The relay's socket server: accepts the frame programs' connections, answers only the accounts
// it was told, reads each request line and hands the viewer to a thread of its own.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ConnectionTable.h"
#include "frameprograms/FrameRelay.h"
#include "frameprograms/ViewerPacing.h"
#include "platform/kernel/AbstractSocket.h"
#include "platform/kernel/Tick.h"

using platform::DWORD;

namespace {

std::atomic<bool> g_relayStop{false};
std::atomic<int> g_viewers{0};

// Connections served at once: every viewer slot of the table, and a few more that are told
// "busy" (a viewer with no place) or are stills on their way out.
constexpr int kMaxConnections = kConnectionLastSlot + 56;
// A viewer's thread needs little: it waits, and sends shared pictures.
constexpr std::size_t kViewerStackBytes = 256 * 1024;

void OnRelayStop(int) { g_relayStop = true; }

bool ReadRequestLine(int fd, std::string& line) {
  char c = 0;
  const DWORD start = PaceNowMs();
  while (line.size() < kRelayMaxRequest) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) {
      if (g_relayStop || platform::TickElapsed(PaceNowMs(), start, 5000)) return false;
      continue;
    }
    if (::recv(fd, &c, 1, 0) != 1) return false;
    line += c;
    if (c == '\n') return true;
  }
  return false;
}

void* ServeConnection(void* argument) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
  std::string line;
  RelayRequest request;
  if (ReadRequestLine(fd, line) && ParseRelayRequest(line, request)) ServeViewer(fd, request);
  ::close(fd);
  --g_viewers;
  return nullptr;
}

bool PeerAllowed(int fd, const std::vector<unsigned>& allowed) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer) return false;
  if (peer.uid == ::geteuid()) return true;
  return std::find(allowed.begin(), allowed.end(), static_cast<unsigned>(peer.uid)) != allowed.end();
}

// The busy picture for a connection with no place in the relay, from the accepting thread.
void AnswerFull(int fd) {
  std::string line;
  RelayRequest request;
  // A frame program sends its line at once; one that does not is not waited for.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 200) > 0 && ReadRequestLine(fd, line) && ParseRelayRequest(line, request)) {
    ServeBusy(fd, request);
  }
}

}  // namespace

bool RelayStopAsked() { return g_relayStop; }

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
        ::listen(listener, 256) != 0) {
      std::fprintf(stderr, "tmframes: cannot listen on %s: %s\n", name.c_str(), std::strerror(errno));
      return 2;
    }
  }
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kViewerStackBytes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  while (!g_relayStop) {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 500) <= 0) continue;
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!PeerAllowed(fd, allowedUids)) {
      ::close(fd);
      continue;
    }
    if (g_viewers >= kMaxConnections) {
      AnswerFull(fd);
      ::close(fd);
      continue;
    }
    ++g_viewers;
    pthread_t thread;
    if (pthread_create(&thread, &attributes, ServeConnection, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd))) != 0) {
      --g_viewers;
      AnswerFull(fd);
      ::close(fd);
    }
  }
  pthread_attr_destroy(&attributes);
  if (listenFd < 0) ::close(listener);
  // Every viewer leaves its capture window and slot before the relay ends.
  const DWORD start = PaceNowMs();
  while (g_viewers > 0 && !platform::TickElapsed(PaceNowMs(), start, 10000)) {
    ::usleep(20000);
  }
  return 0;
}

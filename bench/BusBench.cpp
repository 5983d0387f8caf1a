// The bus between two processes against a raw SOCK_SEQPACKET socketpair between two processes,
// measured in the same run:
//   SendRoundTrip/bus       SendMessage to a window of a child process, which replies lParam + 1
//   SendRoundTrip/bus_smto  the same through SendMessageTimeout(SMTO_ABORTIFHUNG), as frame clients send
//   SendRoundTrip/peer      one 56-byte packet there and back on a socketpair
//   SendRoundTrip/floor     the same packet and socketpair, each side waiting as a bus thread must
//                           while it also watches its own queue: the sender polls the socket and
//                           an idle eventfd, then reads; the echo waits in epoll_wait on the
//                           socket and an idle eventfd, then reads with recvmmsg (no bus code)
//   PostThroughput/bus      PostMessage of a batch of messages to a child's window, which posts an
//                           acknowledgement back after the batch
//   PostThroughput/peer     a batch of 56-byte packets written on a socketpair, read one by one by
//                           the child, which writes an acknowledgement after the batch
//   ConcurrentSend/bus      4 and 8 threads each sending to the same window of a child process
//                           at once (items: messages answered)
//   ConcurrentSend/peer     as many socketpairs to one child, whose one thread answers a packet
//                           on each, as a window's thread answers its senders
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "platform/bus/Bus.h"

extern char** environ;

namespace {

using namespace platform;

constexpr UINT kPing = WM_USER + 1;
constexpr UINT kData = WM_USER + 2;
constexpr UINT kBatchEnd = WM_USER + 3;
constexpr UINT kAck = WM_USER + 4;
constexpr UINT kQuitChild = WM_USER + 5;
constexpr int kBatch = 1000;
constexpr int kMaxSenders = 8;
constexpr std::size_t kPacket = 56;  // the size of a bus packet
enum : unsigned char { kPeerPing = 1, kPeerData = 2, kPeerBatchEnd = 3, kPeerQuit = 4 };

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::filesystem::read_symlink("/proc/self/exe").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) std::abort();
  return pid;
}

// ---- the bus side

int BusChild() {
  HWND hwnd = CreateWindow("BusBenchEcho", "", [](HWND, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    static LPARAM count = 0;
    if (m == kPing) return l + 1;
    if (m == kData) ++count;
    if (m == kBatchEnd) PostMessage(static_cast<HWND>(w), kAck, 0, count);
    if (m == kQuitChild) PostQuitMessage(0);
    return 0;
  });
  if (!hwnd) return 1;
  MSG msg;
  while (GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
  return 0;
}

struct BusPeer {
  pid_t pid = -1;
  HWND echo = 0;
  HWND self = 0;
  bool acked = false;

  static BusPeer& Get() {
    static BusPeer peer = [] {
      BusPeer p;
      p.pid = Spawn({"--bus-bench-child=bus"});
      p.self = CreateWindow("BusBenchParent", "", [](HWND, UINT m, WPARAM, LPARAM) -> LRESULT {
        if (m == kAck) Get().acked = true;
        return 0;
      });
      for (int i = 0; i < 10000 && !p.echo; ++i) {
        p.echo = FindWindow("BusBenchEcho", nullptr);
        if (!p.echo) ::usleep(1000);
      }
      if (!p.echo) std::abort();
      return p;
    }();
    return peer;
  }
  void Stop() {
    if (pid <= 0) return;
    PostMessage(echo, kQuitChild, 0, 0);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
};

void BusSend(benchmark::State& state) {
  BusPeer& peer = BusPeer::Get();
  LPARAM value = 0;
  for (auto _ : state) {
    value = SendMessage(peer.echo, kPing, 0, value);
    benchmark::DoNotOptimize(value);
  }
  if (value != static_cast<LPARAM>(state.iterations())) state.SkipWithError("wrong replies");
}

void BusSendTimeout(benchmark::State& state) {
  BusPeer& peer = BusPeer::Get();
  DWORD_PTR value = 0;
  for (auto _ : state) {
    if (!SendMessageTimeout(peer.echo, kPing, 0, static_cast<LPARAM>(value), SMTO_ABORTIFHUNG, 5000, &value)) {
      state.SkipWithError("send failed");
      break;
    }
  }
}

void BusPost(benchmark::State& state) {
  BusPeer& peer = BusPeer::Get();
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) PostMessage(peer.echo, kData, 0, i);
    peer.acked = false;
    PostMessage(peer.echo, kBatchEnd, peer.self, 0);
    MSG msg;
    while (!peer.acked && GetMessage(&msg, 0, 0, 0) > 0) DispatchMessage(&msg);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- the raw socketpair side

// Answers the pings on one socket, or on several with one thread.
int PeerChild(const std::vector<int>& fds) {
  std::vector<pollfd> polls;
  for (int fd : fds) polls.push_back({fd, POLLIN, 0});
  unsigned char packet[kPacket];
  for (;;) {
    if (polls.size() > 1 && ::poll(polls.data(), polls.size(), -1) < 0) return 1;
    for (const pollfd& p : polls) {
      if (polls.size() > 1 && p.revents == 0) continue;
      const ssize_t n = ::read(p.fd, packet, sizeof packet);
      if (n <= 0 || packet[0] == kPeerQuit) return 0;
      if (packet[0] == kPeerPing || packet[0] == kPeerBatchEnd) {
        if (::write(p.fd, packet, sizeof packet) != static_cast<ssize_t>(sizeof packet)) return 1;
      }
    }
  }
}

// Answers the pings on one socket waiting as a bus thread waits for its queue: epoll_wait on a set
// that also holds an eventfd no one raises, then a non-blocking recvmmsg.
int FloorChild(int fd) {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  const int idle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event socket{EPOLLIN, {.u32 = 1}};
  epoll_event wake{EPOLLIN, {.u32 = 2}};
  if (::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &socket) != 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, idle, &wake) != 0) return 1;
  unsigned char packets[4][kPacket];
  for (;;) {
    epoll_event events[4];
    if (::epoll_wait(epoll, events, 4, -1) < 0) return 1;
    iovec iov[4];
    mmsghdr messages[4] = {};
    for (int i = 0; i < 4; ++i) {
      iov[i] = {packets[i], kPacket};
      messages[i].msg_hdr.msg_iov = &iov[i];
      messages[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = ::recvmmsg(fd, messages, 4, MSG_DONTWAIT, nullptr);
    if (n < 0 && errno == EAGAIN) continue;
    for (int i = 0; i < n; ++i) {
      if (messages[i].msg_len == 0 || packets[i][0] == kPeerQuit) return 0;
      if (::write(fd, packets[i], kPacket) != static_cast<ssize_t>(kPacket)) return 1;
    }
    if (n <= 0) return 0;
  }
}

// A child answering on `pairs` socketpairs with one thread; fds[i] is this side of pair i.
struct SocketPeer {
  pid_t pid = -1;
  std::vector<int> fds;
  int fd = -1;

  static SocketPeer Start(int pairs, const char* role = "peer") {
    SocketPeer p;
    std::vector<std::string> args{std::string("--bus-bench-child=") + role};
    std::vector<int> theirs;
    for (int i = 0; i < pairs; ++i) {
      int sv[2];
      if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) std::abort();
      ::fcntl(sv[0], F_SETFD, FD_CLOEXEC);
      p.fds.push_back(sv[0]);
      theirs.push_back(sv[1]);
      args.push_back(std::to_string(sv[1]));
    }
    p.pid = Spawn(args);
    for (int fd : theirs) ::close(fd);
    p.fd = p.fds[0];
    return p;
  }
  static SocketPeer& Get() {
    static SocketPeer peer = Start(1);
    return peer;
  }
  static SocketPeer& Floor() {
    static SocketPeer peer = Start(1, "floor");
    return peer;
  }
  // The peer of the concurrent sends: one pair per sending thread.
  static SocketPeer& Concurrent() {
    static SocketPeer peer = Start(kMaxSenders);
    return peer;
  }
  void Stop() {
    if (pid <= 0) return;
    unsigned char packet[kPacket] = {kPeerQuit};
    if (::write(fd, packet, sizeof packet) < 0) {
    }
    ::waitpid(pid, nullptr, 0);
    for (int f : fds) ::close(f);
    pid = -1;
  }
};

void PeerSend(benchmark::State& state) {
  SocketPeer& peer = SocketPeer::Get();
  unsigned char packet[kPacket] = {kPeerPing};
  for (auto _ : state) {
    if (::write(peer.fd, packet, sizeof packet) != static_cast<ssize_t>(sizeof packet) ||
        ::read(peer.fd, packet, sizeof packet) != static_cast<ssize_t>(sizeof packet)) {
      state.SkipWithError("socket failed");
      break;
    }
  }
}

void FloorSend(benchmark::State& state) {
  SocketPeer& peer = SocketPeer::Floor();
  static const int idle = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  unsigned char packet[kPacket] = {kPeerPing};
  for (auto _ : state) {
    if (::write(peer.fd, packet, sizeof packet) != static_cast<ssize_t>(sizeof packet)) {
      state.SkipWithError("socket failed");
      break;
    }
    pollfd fds[2] = {{peer.fd, POLLIN, 0}, {idle, POLLIN, 0}};
    if (::poll(fds, 2, -1) != 1 || ::recv(peer.fd, packet, sizeof packet, MSG_DONTWAIT) != static_cast<ssize_t>(sizeof packet)) {
      state.SkipWithError("socket failed");
      break;
    }
  }
}

void PeerPost(benchmark::State& state) {
  SocketPeer& peer = SocketPeer::Get();
  unsigned char data[kPacket] = {kPeerData};
  unsigned char end[kPacket] = {kPeerBatchEnd};
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      if (::write(peer.fd, data, sizeof data) != static_cast<ssize_t>(sizeof data)) state.SkipWithError("write");
    }
    if (::write(peer.fd, end, sizeof end) != static_cast<ssize_t>(sizeof end) ||
        ::read(peer.fd, end, sizeof end) != static_cast<ssize_t>(sizeof end)) {
      state.SkipWithError("socket failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

// ---- concurrent senders

void BusConcurrentSend(benchmark::State& state) {
  const HWND echo = BusPeer::Get().echo;
  LPARAM value = 0;
  for (auto _ : state) {
    DWORD_PTR reply = 0;
    if (!SendMessageTimeout(echo, kPing, 0, value, SMTO_NORMAL, 10000, &reply) || reply != static_cast<DWORD_PTR>(value + 1)) {
      state.SkipWithError("send failed");
      break;
    }
    value = static_cast<LPARAM>(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

void PeerConcurrentSend(benchmark::State& state) {
  const int fd = SocketPeer::Concurrent().fds.at(static_cast<std::size_t>(state.thread_index()));
  unsigned char packet[kPacket] = {kPeerPing};
  for (auto _ : state) {
    if (::write(fd, packet, sizeof packet) != static_cast<ssize_t>(sizeof packet) ||
        ::read(fd, packet, sizeof packet) != static_cast<ssize_t>(sizeof packet)) {
      state.SkipWithError("socket failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BusSend)->Name("SendRoundTrip/bus");
BENCHMARK(BusSendTimeout)->Name("SendRoundTrip/bus_smto");
BENCHMARK(PeerSend)->Name("SendRoundTrip/peer");
BENCHMARK(FloorSend)->Name("SendRoundTrip/floor");
BENCHMARK(BusPost)->Name("PostThroughput/bus");
BENCHMARK(PeerPost)->Name("PostThroughput/peer");
BENCHMARK(BusConcurrentSend)->Name("ConcurrentSend/bus")->Threads(4)->Threads(kMaxSenders)->UseRealTime();
BENCHMARK(PeerConcurrentSend)->Name("ConcurrentSend/peer")->Threads(4)->Threads(kMaxSenders)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  constexpr const char kChild[] = "--bus-bench-child=";
  if (argc >= 2 && std::strncmp(argv[1], kChild, sizeof kChild - 1) == 0) {
    const std::string role = argv[1] + sizeof kChild - 1;
    if (role == "bus") return BusChild();
    std::vector<int> fds;
    for (int i = 2; i < argc; ++i) fds.push_back(std::atoi(argv[i]));
    if (role == "peer" && !fds.empty()) return PeerChild(fds);
    if (role == "floor" && fds.size() == 1) return FloorChild(fds[0]);
    return 2;
  }
  // A private runtime directory, shared with the children through the environment.
  std::string root = (std::filesystem::temp_directory_path() / "tamrel-bench-XXXXXX").string();
  if (!::mkdtemp(root.data())) return 1;
  ::setenv("TAMREL_RUNTIME_DIR", (root + "/run").c_str(), 1);

  benchmark::Initialize(&argc, argv);
  // The echo child and this process's window are made here: the concurrent sends run on the
  // benchmark's own threads, which end between runs.
  BusPeer::Get();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  BusPeer::Get().Stop();
  SocketPeer::Get().Stop();
  SocketPeer::Floor().Stop();
  SocketPeer::Concurrent().Stop();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}

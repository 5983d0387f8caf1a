#include "platform/webserver/FrameRelayKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/kernel/AbstractSocket.h"

namespace platform {
namespace {

constexpr int kRelayBacklog = 64;
// A relay asked to end leaves its viewers' capture windows and slots first (up to 10 s).
constexpr int kRelayEndWaitMs = 12000;
constexpr int kLongestPauseMs = 2000;

std::string RandomSuffix() {
  unsigned char bytes[8] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  char text[2 * sizeof bytes + 1];
  for (std::size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

long NowMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Waits for one of `set` up to `ms` (forever when negative); the signal, or 0 when none came.
int WaitSignal(const sigset_t& set, long ms) {
  for (;;) {
    int sig = 0;
    if (ms < 0) {
      sig = ::sigwaitinfo(&set, nullptr);
    } else {
      const timespec wait{ms / 1000, (ms % 1000) * 1000000L};
      sig = ::sigtimedwait(&set, nullptr, &wait);
    }
    if (sig > 0) return sig;
    if (errno == EAGAIN) return 0;
    // EINTR: a signal outside the set (none is caught here); wait on.
  }
}

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

struct Keeper {
  const FrameRelayKeeping& keeping;
  pid_t server;
  std::vector<char*> argv;
  std::string givingUp;
  int null = -1;
  sigset_t stops{};  // the signals that end the keeper
  sigset_t all{};    // those and SIGCHLD
  pid_t keeper = 0;
  int report = -1;  // to the starter, until the first relay runs: 'r' it runs, 'x' given up

  // The relay's process: the listening socket as childFd, nothing else of the keeper's.
  [[noreturn]] void ExecRelay() {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != keeper) ::_exit(0);
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setpgid(0, 0);
    if (null >= 0) ::dup2(null, 0);
    if (keeping.listener == keeping.childFd) {
      ::fcntl(keeping.childFd, F_SETFD, 0);
    } else if (::dup2(keeping.listener, keeping.childFd) < 0) {
      ::_exit(127);
    }
    if (keeping.childFd > 3) ::close_range(3, static_cast<unsigned>(keeping.childFd - 1), 0);
    ::close_range(static_cast<unsigned>(keeping.childFd + 1), ~0U, 0);
    ::execv(keeping.program.c_str(), argv.data());
    ::_exit(127);
  }

  // Ends the relay: SIGTERM, then SIGKILL once it had its time.
  void EndRelay(pid_t relay) {
    ::kill(relay, SIGTERM);
    const long start = NowMs();
    sigset_t child;
    sigemptyset(&child);
    sigaddset(&child, SIGCHLD);
    while (::waitpid(relay, nullptr, WNOHANG) == 0) {
      const long left = kRelayEndWaitMs - (NowMs() - start);
      if (left <= 0) {
        ::kill(relay, SIGKILL);
        ::waitpid(relay, nullptr, 0);
        return;
      }
      WaitSignal(child, left);
    }
  }

  [[noreturn]] void Run() {
    keeper = ::getpid();
    int rapidEnds = 0;
    for (;;) {
      const long started = NowMs();
      const pid_t relay = ::fork();
      if (relay == 0) ExecRelay();
      if (relay > 0) {
        for (;;) {
          const long settled = started + keeping.settledMs - NowMs();
          const int sig = WaitSignal(all, report < 0 ? -1 : std::max(settled, 0L));
          if (sig == 0) {
            WriteAll(report, "r");
            ::close(report);
            report = -1;
            continue;
          }
          if (sig != SIGCHLD) {
            EndRelay(relay);
            ::_exit(0);
          }
          if (::waitpid(relay, nullptr, WNOHANG) != 0) break;
        }
      }
      rapidEnds = NowMs() - started < keeping.rapidMs ? rapidEnds + 1 : 0;
      if (rapidEnds >= keeping.mostRapidEnds) {
        // Before a relay ever ran the starter tells it; the server has not started yet.
        if (report >= 0 && ::write(report, "x", 1) == 1) ::_exit(1);
        WriteAll(2, givingUp);
        if (::getppid() == server) ::kill(server, SIGTERM);
        ::_exit(1);
      }
      // The first end is mended at once; a relay that keeps ending is given a little more time
      // between its starts.
      if (rapidEnds > 1) {
        const long pause = std::min<long>(100L << (rapidEnds - 2), kLongestPauseMs);
        if (WaitSignal(stops, pause) != 0) ::_exit(0);
      }
    }
  }
};

}  // namespace

int ListenOnFreeName(const std::string& first, std::string& name, std::string& error) {
  int lastError = 0;
  for (int attempt = 0; attempt < kFrameRelayNameTries; ++attempt) {
    name = attempt == 0 ? first : first + "-" + RandomSuffix();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      lastError = errno;
      break;
    }
    socklen_t length = 0;
    const sockaddr_un address = AbstractSocketAddress(name, length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, kRelayBacklog) == 0) return fd;
    lastError = errno;
    ::close(fd);
    // Only a name that is taken is worth another try.
    if (lastError != EADDRINUSE) break;
  }
  name.clear();
  error = "the frame relay cannot listen on " + first + (lastError == EADDRINUSE ? " or any other name" : "") + ": " +
          std::strerror(lastError);
  return -1;
}

pid_t StartFrameRelayKeeper(const FrameRelayKeeping& keeping, std::string& error) {
  // Everything the keeper needs is made before the fork: it then only forks, waits and signals.
  const std::string fd = std::to_string(keeping.childFd);
  std::vector<std::string> args{keeping.program, "-fd", fd};
  args.insert(args.end(), keeping.args.begin(), keeping.args.end());
  Keeper k{keeping, ::getpid(), {}, {}};
  for (auto& a : args) k.argv.push_back(a.data());
  k.argv.push_back(nullptr);
  k.givingUp = "tws: the frame relay " + keeping.program + " ended " + std::to_string(keeping.mostRapidEnds) +
               " times in a row within seconds of its start; the web server stops\n";
  sigemptyset(&k.stops);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&k.stops, sig);
  k.all = k.stops;
  sigaddset(&k.all, SIGCHLD);
  int verdict[2];
  if (::pipe2(verdict, O_CLOEXEC) != 0) {
    error = std::string("the frame relay cannot be started: ") + std::strerror(errno);
    return -1;
  }
  sigset_t before;
  // Blocked from the fork on, so that no stop is lost between two waits.
  ::sigprocmask(SIG_BLOCK, &k.all, &before);
  const pid_t child = ::fork();
  if (child != 0) {
    const int forkError = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    ::close(verdict[1]);
    if (child < 0) {
      ::close(verdict[0]);
      error = std::string("the frame relay cannot be started: ") + std::strerror(forkError);
      return -1;
    }
    // A keeper that ended without a word gave up too.
    char answer = 'x';
    pollfd p{verdict[0], POLLIN, 0};
    const long deadline = NowMs() + keeping.startMs;
    int ready = 0;
    while ((ready = ::poll(&p, 1, static_cast<int>(std::max(deadline - NowMs(), 0L)))) < 0 && errno == EINTR) {
    }
    if (ready == 0) answer = 'r';  // no verdict in time: it may yet run
    if (ready > 0 && ::read(verdict[0], &answer, 1) != 1) answer = 'x';
    ::close(verdict[0]);
    if (answer == 'r') return child;
    ::waitpid(child, nullptr, 0);
    error = "the frame relay " + keeping.program + " ended " + std::to_string(keeping.mostRapidEnds) +
            " times in a row at its start";
    return -1;
  }
  ::close(verdict[0]);
  k.report = verdict[1];
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != k.server) ::_exit(0);
  // A group of its own: the signals the server sends its group are not the keeper's.
  ::setpgid(0, 0);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) ::signal(sig, SIG_DFL);
  ::signal(SIGPIPE, SIG_IGN);
  k.null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  k.Run();
}

}  // namespace platform

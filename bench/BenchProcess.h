#pragma once
// Child processes of a benchmark (an X server, a program under test, an echo peer) that cannot
// outlive it. tests/support's Process and XvfbServer stop theirs from destructors, which a
// crashed or killed benchmark never runs; an orphan then keeps the caller's pipe open. These
// children are started with PR_SET_PDEATHSIG (the kernel kills them with SIGKILL when the
// benchmark's main thread ends, however it ends), keep only descriptors 0-2 and an optional one
// as descriptor 3, and are stopped by their destructor on the ordinary paths. Start them from
// the main thread.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

// An executable found in PATH (or the name itself when it holds a slash); empty when absent.
inline std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(SIGKILL, 0); }

  // Starts argv[0] (looked up in PATH) with this process's environment. `fd3` (when >= 0)
  // becomes the child's descriptor 3; `quiet` sends its stdout and stderr to /dev/null (stdout
  // always goes there: the benchmark's own stdout carries its report). `cgroupProcs` (when >= 0)
  // is a cgroup.procs file the child enters before its program runs.
  bool Start(const std::vector<std::string>& args, int fd3 = -1, bool quiet = false, int cgroupProcs = -1) {
    Stop(SIGKILL, 0);
    if (args.empty()) return false;
    const std::string program = FindProgram(args[0]);
    if (program.empty()) return false;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
      // Only async-signal-safe calls until exec: the parent may have threads.
      if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
      if (cgroupProcs >= 0 && ::write(cgroupProcs, "0", 1) != 1) ::_exit(127);
      if (fd3 >= 0 && (fd3 == 3 ? ::fcntl(3, F_SETFD, 0) : ::dup2(fd3, 3)) < 0) ::_exit(127);
      const int null = ::open("/dev/null", O_WRONLY);
      if (null < 0 || ::dup2(null, 1) < 0 || (quiet && ::dup2(null, 2) < 0)) ::_exit(127);
      ::syscall(SYS_close_range, fd3 >= 0 ? 4u : 3u, ~0u, 0u);
      ::execve(program.c_str(), argv.data(), environ);
      ::_exit(127);
    }
    m_pid = pid;
    return true;
  }

  pid_t Pid() const { return m_pid; }
  bool Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_pid = -1;
    return m_pid > 0;
  }

  // Waits up to `graceMs` for the child to end by itself, then sends `signal` and reaps it.
  void Stop(int signal = SIGTERM, int graceMs = 0) {
    if (m_pid <= 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (Running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_pid <= 0) return;
    ::kill(m_pid, signal);
    // SIGTERM gets 5 s before SIGKILL: every wait here is bounded too.
    const auto hard = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Running() && signal != SIGKILL && std::chrono::steady_clock::now() < hard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_pid > 0) ::kill(m_pid, SIGKILL);
    while (m_pid > 0 && ::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
};

// A private Xvfb (MIT-SHM on, local connections only) that reports its display with -displayfd.
class Xvfb {
 public:
  Xvfb() = default;
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  ~Xvfb() { Stop(); }

  // False when Xvfb is missing or reports no display within 10 s.
  bool Start(int width, int height, int depth = 24, int cgroupProcs = -1) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    const bool started = m_server.Start(
        {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "+extension", "MIT-SHM"},
        fds[1], true, cgroupProcs);
    ::close(fds[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started && (number.empty() || number.back() != '\n')) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{fds[0], POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buffer[16];
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.size() < 2 || number.back() != '\n') {
      m_server.Stop(SIGKILL);
      return false;
    }
    number.pop_back();
    m_display = ":" + number;
    ::setenv("DISPLAY", m_display.c_str(), 1);
    return true;
  }
  void Stop() {
    m_server.Stop(SIGTERM);
    m_display.clear();
  }
  const std::string& Display() const { return m_display; }

 private:
  Child m_server;
  std::string m_display;
};

}  // namespace bench

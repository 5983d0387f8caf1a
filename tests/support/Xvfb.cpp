#include "Xvfb.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace tamrel::testing {

bool XvfbServer::Start(int width, int height, int depth) {
  Stop();
  const std::string xvfb = FindExecutable("Xvfb");
  if (xvfb.empty()) {
    m_error = "Xvfb is not installed";
    return false;
  }
  int fds[2];
  if (::pipe(fds) != 0) {
    m_error = "pipe failed";
    return false;
  }
  // Xvfb writes its display number to the descriptor given with -displayfd once it is ready.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The read end is closed first: it may itself be descriptor 3, where the write end goes.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> args{xvfb, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp",
                                "-ac", "+extension", "MIT-SHM"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    m_error = "cannot start Xvfb";
    return false;
  }
  m_server = Process(pid);

  std::string number;
  // Xvfb compiles its keyboard map with a program of its own first: seconds on a loaded machine.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ScaledMs(30000));
  while (number.empty() || number.back() != '\n') {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[16];
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    m_error = "Xvfb did not report a display";
    Stop();
    return false;
  }
  number.pop_back();
  m_display = ":" + number;
  ::setenv("DISPLAY", m_display.c_str(), 1);
  return true;
}

void XvfbServer::Stop() {
  if (m_server.Running()) {
    m_server.Kill(SIGTERM);
    ::unsetenv("DISPLAY");
  }
  m_display.clear();
}

}  // namespace tamrel::testing

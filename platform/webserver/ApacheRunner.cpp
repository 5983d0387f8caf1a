#include "platform/webserver/ApacheRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

bool AccountFor(const passwd* pw, ServerAccount& account) {
  if (!pw || pw->pw_uid == 0) return false;
  account.user = pw->pw_name;
  const group* gr = ::getgrgid(pw->pw_gid);
  account.group = gr ? gr->gr_name : "#" + std::to_string(pw->pw_gid);
  return true;
}

// Waits for `pid` until `deadline`; kills it when the time is up. The exit status, or -1 when
// it had to be killed.
int ReapWithin(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    ::usleep(10000);
  }
}

}  // namespace

std::vector<std::string> ListModuleFiles(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) files.push_back(entry.path().filename().string());
  return files;
}

ServerAccount ChooseServerAccount(const std::string& serverRoot) {
  ServerAccount account;
  struct stat st {};
  if (::stat(serverRoot.c_str(), &st) == 0 && AccountFor(::getpwuid(st.st_uid), account)) return account;
  if (AccountFor(::getpwnam("www-data"), account)) return account;
  if (AccountFor(::getpwnam("nobody"), account)) return account;
  return {};
}

ApacheCheck CheckApacheConfig(const std::string& apache, const std::string& serverRoot, const std::string& conf,
                              int timeoutMs) {
  ApacheCheck check;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    check.output = "cannot run the configuration check: no pipe";
    return check;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  std::vector<std::string> args{apache, "-t", "-d", serverRoot, "-f", conf};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, apache.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    check.output = "cannot run " + apache + ": " + std::strerror(spawned) + "\n";
    return check;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  bool timedOut = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Apache's messages are short; a runaway output is cut rather than held without bound.
    if (check.output.size() < 65536) check.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  const int status = ReapWithin(pid, timedOut ? std::chrono::steady_clock::now() : deadline);
  if (timedOut) check.output += "the configuration check did not finish in time\n";
  check.accepted = !timedOut && status == 0;
  return check;
}

void ExecApache(const std::string& apache, const std::string& serverRoot, const std::string& conf) {
  ::setenv("LANG", "C", 1);
  // Apache signals its whole process group when it shuts down or fails to start; in a session
  // of its own that group is the server alone, not the supervisor that started it.
  if (::setsid() < 0) ::setpgid(0, 0);
  std::vector<std::string> args{apache, "-d", serverRoot, "-f", conf, "-DFOREGROUND"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(apache.c_str(), argv.data());
}

}  // namespace platform

#include "platform/webserver/ApacheRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/Process.h"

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

namespace {

// "PPid:" and the real "Uid:" of /proc/<pid>/status; false when the process is gone.
bool ReadParentAndUser(pid_t pid, pid_t& parent, uid_t& user) {
  std::istringstream status(platform::ReadProcessFile(pid, "status"));
  bool haveParent = false, haveUser = false;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("PPid:", 0) == 0) haveParent = std::sscanf(line.c_str() + 5, "%d", &parent) == 1;
    if (line.rfind("Uid:", 0) == 0) {
      unsigned value = 0;
      haveUser = std::sscanf(line.c_str() + 4, "%u", &value) == 1;
      user = static_cast<uid_t>(value);
    }
  }
  return haveParent && haveUser;
}

// True when the process runs Apache on `conf` ("-f conf" among its arguments, as ExecApache
// starts it; its workers keep the same arguments).
bool RunsConfiguration(pid_t pid, const std::string& conf) {
  const std::string cmdline = platform::ReadProcessFile(pid, "cmdline");
  std::vector<std::string> args;
  for (std::size_t start = 0; start < cmdline.size();) {
    const std::size_t end = cmdline.find('\0', start);
    args.push_back(cmdline.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty() || std::filesystem::path(args[0]).filename() != std::filesystem::path(kApacheBinary).filename()) return false;
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "-f" && args[i + 1] == conf) return true;
  }
  return false;
}

bool RunsFromFolder(pid_t pid, const std::string& folder) {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return false;
  const std::filesystem::path root = std::filesystem::weakly_canonical(folder, ec);
  return !ec && exe.parent_path() == root;
}

}  // namespace

int EndLeftServers(const std::string& conf, const std::string& serverRoot, int waitMs) {
  struct Found {
    pid_t pid;
    pid_t parent;
  };
  std::vector<Found> servers;
  const uid_t self = ::getuid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    pid_t parent = 0;
    uid_t user = 0;
    if (pid == ::getpid() || !ReadParentAndUser(pid, parent, user) || user != self) continue;
    if (RunsConfiguration(pid, conf)) servers.push_back({pid, parent});
  }
  const auto isServer = [&](pid_t pid) {
    for (const auto& s : servers) {
      if (s.pid == pid) return true;
    }
    return false;
  };
  // A server main process with a live supervisor is in use; so are its workers.
  std::vector<pid_t> kept;
  for (const auto& s : servers) {
    if (!isServer(s.parent) && RunsFromFolder(s.parent, serverRoot)) kept.push_back(s.pid);
  }
  std::vector<int> pidfds;
  for (const auto& s : servers) {
    bool keep = false;
    for (pid_t k : kept) keep = keep || s.pid == k || s.parent == k;
    if (keep) continue;
    // Through a pidfd, so that a process that ended since the scan and whose number was reused
    // is never signalled.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0));
    if (pidfd < 0) continue;
    if (!RunsConfiguration(s.pid, conf)) {
      ::close(pidfd);
      continue;
    }
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0);
    pidfds.push_back(pidfd);
  }
  const int found = static_cast<int>(pidfds.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  while (!pidfds.empty()) {
    std::vector<pollfd> fds;
    for (int fd : pidfds) fds.push_back({fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int ready = left.count() > 0 ? ::poll(fds.data(), fds.size(), static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    std::vector<int> running;
    for (const auto& p : fds) {
      if (p.revents != 0) {
        ::close(p.fd);
      } else {
        running.push_back(p.fd);
      }
    }
    pidfds = std::move(running);
  }
  for (int fd : pidfds) {
    ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 5000);
    ::close(fd);
  }
  return found;
}

void ExecApache(const std::string& apache, const std::string& serverRoot, const std::string& conf) {
  ::setenv("LANG", "C", 1);
  // The server must not outlive its supervisor: a supervisor that is killed never stops it.
  // The setting survives the exec; a parent already gone by now is caught by the check after it.
  const pid_t parent = ::getppid();
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (::getppid() != parent || parent == 1) {
    errno = ESRCH;
    return;
  }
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

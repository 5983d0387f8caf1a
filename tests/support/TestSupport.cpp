#include "TestSupport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tamrel::testing {
namespace fs = std::filesystem;

void RemoveTestRoot();

namespace {

std::map<std::string, ChildMain>& Children() {
  static std::map<std::string, ChildMain> children;
  return children;
}

fs::path& Root() {
  static fs::path root;
  return root;
}

std::vector<char*> MakeEnv(const std::vector<std::string>& extra, std::vector<std::string>& store) {
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& x : extra) {
      if (x.substr(0, x.find('=')) == name) overridden = true;
    }
    if (!overridden) store.push_back(entry);
  }
  for (const auto& x : extra) store.push_back(x);
  std::vector<char*> env;
  for (auto& s : store) env.push_back(s.data());
  env.push_back(nullptr);
  return env;
}

// True when the environment block of the process holds the entry exactly.
bool EnvironmentHolds(pid_t pid, const std::string& entry) {
  const std::string path = "/proc/" + std::to_string(pid) + "/environ";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string block;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    block.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t end = block.find('\0', at);
    const std::size_t stop = end == std::string::npos ? block.size() : end;
    if (block.compare(at, stop - at, entry) == 0) return true;
    at = stop + 1;
  }
  return false;
}

// Kills every process whose environment carries the entry, until none is left (a dying parent
// may have started one more); the number killed.
int KillCarriers(const std::string& entry) {
  int killed = 0;
  const pid_t self = ::getpid();
  for (int round = 0; round < 50; ++round) {
    bool any = false;
    if (DIR* proc = ::opendir("/proc")) {
      while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        if (!EnvironmentHolds(static_cast<pid_t>(pid), entry)) continue;
        if (::kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
          any = true;
          ++killed;
        }
      }
      ::closedir(proc);
    }
    if (!any) break;
    // A killed process whose parent lives stays a zombie with an empty environment.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return killed;
}

// The guard: waits until the test process has ended, however it ended, then kills what is
// left of its processes and removes its root. Never returns.
[[noreturn]] void RunGuard(int testFd) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_IGN);
  ::prctl(PR_SET_NAME, "tamrel-guard", 0, 0, 0);
  pollfd ended{testFd, POLLIN, 0};
  while (::poll(&ended, 1, -1) < 0 && errno == EINTR) {
  }
  const int killed = KillCarriers("TAMREL_TEST_ROOT=" + Root().string());
  if (killed > 0) std::fprintf(stderr, "test guard: ended %d process(es) left by the test\n", killed);
  RemoveTestRoot();
  ::_exit(0);
}

}  // namespace

// Every process a test starts carries the test's root in its environment (TAMREL_TEST_ROOT,
// set before anything starts), whichever code started it and whatever became of its parent.
// A guard process outside the test's tree ends them all when the test process ends: normally,
// on a failed assertion's abort, a sanitizer's report or ctest's kill at its time-out. Called
// from main while the process has one thread.
void StartTestGuard() {
  const int testFd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (testFd < 0) return;
  const pid_t between = ::fork();
  if (between == 0) {
    // The process in between ends at once: the guard is nobody's child, and no test counts it.
    if (::fork() == 0) RunGuard(testFd);
    ::_exit(0);
  }
  ::close(testFd);
  if (between > 0) {
    int status = 0;
    while (::waitpid(between, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

ChildRegistrar::ChildRegistrar(const char* role, ChildMain main) { Children()[role] = std::move(main); }

// Called from main before the tests run. Returns true when this process is the root owner.
bool InitTestRoot() {
  if (const char* inherited = std::getenv("TAMREL_TEST_ROOT"); inherited && *inherited) {
    Root() = inherited;
    return false;
  }
  std::string tmpl = (fs::temp_directory_path() / "tamrel-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  Root() = tmpl;
  fs::create_directories(Root() / "run");
  ::chmod((Root() / "run").c_str(), 0700);
  for (const char* sub : {"programs", "programs/templates", "programs/conf", "webcast", "logs",
                          "users", "temp"}) {
    fs::create_directories(Root() / "install" / sub);
  }
  ::setenv("TAMREL_TEST_ROOT", Root().c_str(), 1);
  ::setenv("TAMREL_REGISTRY", (Root() / "registry.db").c_str(), 1);
  ::setenv("TAMREL_RUNTIME_DIR", (Root() / "run").c_str(), 1);
  ::setenv("TAMREL_INSTALL_DIR", (Root() / "install").c_str(), 1);
  // No test reaches the machine's system bus (its firewall): a test that needs one starts its own.
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (Root() / "no-system-bus").string()).c_str(), 1);
  return true;
}

void RemoveTestRoot() {
  std::error_code ec;
  if (!Root().empty() && !std::getenv("TAMREL_KEEP_TEST_ROOT")) fs::remove_all(Root(), ec);
}

int RunChildRole(const std::string& role, const std::vector<std::string>& args) {
  auto it = Children().find(role);
  if (it == Children().end()) {
    std::fprintf(stderr, "no test child role '%s'\n", role.c_str());
    return 127;
  }
  return it->second(args);
}

const fs::path& TempRoot() { return Root(); }
fs::path InstallDir() { return Root() / "install"; }
fs::path RuntimeDir() { return Root() / "run"; }
fs::path RegistryPath() { return Root() / "registry.db"; }

fs::path MakeTempDir(const std::string& prefix) {
  std::string tmpl = (Root() / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

fs::path SourceDir() {
  const char* dir = std::getenv("TAMREL_SOURCE_DIR");
  return dir ? fs::path(dir) : fs::path(TAMREL_TEST_SOURCE_DIR);
}

fs::path BinaryDir() {
  const char* dir = std::getenv("TAMREL_BINARY_DIR");
  return dir ? fs::path(dir) : fs::path(TAMREL_TEST_BINARY_DIR);
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Process::Process(Process&& other) noexcept : m_pid(other.m_pid) { other.m_pid = -1; }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Kill();
    m_pid = other.m_pid;
    other.m_pid = -1;
  }
  return *this;
}

Process::~Process() { Kill(); }

int Process::Wait(int timeoutMs) {
  if (m_pid <= 0) return -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
      m_pid = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0 && errno != EINTR) {
      m_pid = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Process::Kill(int signal) {
  if (m_pid <= 0) return;
  ::kill(m_pid, signal);
  if (signal == SIGKILL || signal == SIGTERM) {
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
  }
}

Process SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (auto& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envStore;
  std::vector<char*> env = MakeEnv(extraEnv, envStore);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, cargv[0], nullptr, nullptr, cargv.data(), env.data());
  if (rc != 0) throw std::runtime_error("posix_spawn " + argv[0] + ": " + std::strerror(rc));
  return Process(pid);
}

Process SpawnChild(const std::string& role, const std::vector<std::string>& args,
                   const std::vector<std::string>& extraEnv) {
  std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string(), "--tamrel-child=" + role};
  argv.insert(argv.end(), args.begin(), args.end());
  return SpawnProgram(argv, extraEnv);
}

bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Conditions that ask another program (xdotool, a screenshot, a page) cost as much as the
  // programs they wait for: the polls thin out from every 5 ms to every 50 ms, so that a long wait
  // on a machine of few cores leaves the cores to the programs.
  auto pause = std::chrono::milliseconds(5);
  for (;;) {
    if (condition()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

int FreeTcpPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string FindExecutable(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    fs::path candidate = fs::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

}  // namespace tamrel::testing

/*
 * Starts, adopts, signals and waits for processes through pidfds. Start checks its input, spawns
 * the program and hands a shared ChildState to the watcher thread; Open does the same for a
 * process that already runs, without reaping it. From then on the ended word in that state, set by
 * the watcher, tells whether the process has ended and whether its status may be read. The
 * functions at the end read /proc.
 */
#include "platform/process/Process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process/ChildWatcher.h"

extern char** environ;

namespace platform {
namespace {

LONG ErrorFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case EINVAL: return ERROR_BAD_EXE_FORMAT;
    default: return ERROR_NOT_ENOUGH_MEMORY;  // ENOMEM, EAGAIN, E2BIG, EMFILE
  }
}

// Strings reach the child as C strings, so one with a NUL byte inside would arrive cut short at
// that byte.
bool HasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// The caller's environment with `extra` added; entries of the same name are replaced.
std::vector<std::string> MergeEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> merged;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view current(*entry);
    const std::string_view name = current.substr(0, current.find('='));
    bool replaced = false;
    // Whole names are compared: an extra PATH=/x replaces PATH=/bin but leaves PATHS=/y alone.
    for (const auto& e : extra) {
      if (std::string_view(e).substr(0, e.find('=')) == name) replaced = true;
    }
    if (!replaced) merged.emplace_back(current);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

// The pointers lead into the given strings, which must outlive the result and stay unchanged. The
// null at the end is the terminator that argv and envp need.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Process::Process() = default;
Process::Process(Process&&) noexcept = default;
Process& Process::operator=(Process&&) noexcept = default;
Process::~Process() = default;

LONG Process::Start(const std::vector<std::string>& argv, const StartOptions& options) {
  // m_child is set again only on success at the end, so each error return leaves the handle empty.
  Close();
  if (argv.empty() || argv[0].empty()) return ERROR_INVALID_PARAMETER;
  for (const auto& a : argv) {
    if (HasNul(a)) return ERROR_INVALID_PARAMETER;
  }
  for (const auto& e : options.extraEnv) {
    // The search for '=' comes before front(), which must not be called on an empty string.
    if (HasNul(e) || e.find('=') == std::string::npos || e.front() == '=') return ERROR_INVALID_PARAMETER;
  }
  if (HasNul(options.workingDir)) return ERROR_INVALID_PARAMETER;
  if (!options.workingDir.empty()) {
    // Checked here because a failed chdir in the child would come back as a plain spawn error such
    // as ENOENT, the same as for a missing program.
    struct stat st {};
    if (::stat(options.workingDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  }

  std::vector<std::string> args = argv;
  std::vector<std::string> env = MergeEnvironment(options.extraEnv);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);

  SpawnSetup setup;
  sigset_t signals;
  // An empty mask, since signals blocked in the calling thread would otherwise stay blocked in the
  // child.
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attr, &signals);
  sigfillset(&signals);  // ignored signals would stay ignored across exec
  posix_spawnattr_setsigdefault(&setup.attr, &signals);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // File actions run in the order they are added: the output must be duplicated to 1 before the
  // descriptors from 3 up are closed.
  if (options.standardOutput >= 0) posix_spawn_file_actions_adddup2(&setup.actions, options.standardOutput, 1);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);  // handles are not inherited
  // This takes effect before the exec, so a relative argv[0] that contains a '/' is resolved from
  // the working folder.
  if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDir.c_str());

  pid_t pid = -1;
  const int rc = options.search == PathSearch::Yes
                     ? ::posix_spawnp(&pid, argp[0], &setup.actions, &setup.attr, argp.data(), envp.data())
                     : ::posix_spawn(&pid, argp[0], &setup.actions, &setup.attr, argp.data(), envp.data());
  if (rc != 0) return ErrorFromErrno(rc);

  // The child cannot be reaped before we hold its pidfd (only the watcher reaps), so the pid
  // still names our child here.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  // Without a pidfd the child could not be watched, so it is killed and reaped here rather than
  // left running without a handle.
  if (pidfd < 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // Owns the pidfd from here on: on the failure path below its destructor closes it.
  auto child = std::make_shared<detail::ChildState>(pid, pidfd);
  if (!detail::WatchChild(child)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  m_child = std::move(child);
  return ERROR_SUCCESS;
}

LONG Process::Open(pid_t pid) {
  Close();
  if (pid < 1) return ERROR_INVALID_PARAMETER;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return errno == ESRCH ? ERROR_FILE_NOT_FOUND : ERROR_NOT_ENOUGH_MEMORY;
  // The watcher learns the end through the pidfd and never reaps through this handle; another
  // program's process cannot be waited for at all, which counts as an end with its status lost.
  auto process = std::make_shared<detail::ChildState>(pid, pidfd, false);
  if (!detail::WatchChild(process)) return ERROR_NOT_ENOUGH_MEMORY;
  m_child = std::move(process);
  return ERROR_SUCCESS;
}

// Drops this handle's reference only; the watcher holds its own until the process ends.
void Process::Close() { m_child.reset(); }

pid_t Process::Pid() const { return m_child ? m_child->pid : -1; }

DWORD Process::Wait(DWORD timeoutMs) { return WaitForAny({this}, timeoutMs); }

bool Process::IsRunning() const { return m_child && m_child->ended.load(std::memory_order_acquire) == 0; }

bool Process::HasEnded() const {
  // Covers the empty handle too, so m_child is not null below.
  if (!IsRunning()) return true;
  // A pidfd reads as ready once its process has ended, reaped or not.
  pollfd ready{m_child->pidfd, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

DWORD Process::ExitCode() const {
  // STILL_ACTIVE is also the answer for an empty handle. As 259 it lies above each exit code and
  // each 128 + signal, so it cannot be mistaken for a recorded status.
  if (!m_child || m_child->ended.load(std::memory_order_acquire) == 0) return STILL_ACTIVE;
  return m_child->exitCode.load(std::memory_order_relaxed);
}

int Process::TermSignal() const {
  if (!m_child || m_child->ended.load(std::memory_order_acquire) == 0) return 0;
  return m_child->signal.load(std::memory_order_relaxed);
}

bool Process::Terminate(TerminateMode mode) {
  return Signal(mode == TerminateMode::Kill ? SIGKILL : SIGTERM);
}

bool Process::Signal(int signal) {
  if (!m_child || m_child->ended.load(std::memory_order_acquire) != 0) return false;
  // Through the pidfd, so a recycled pid can never receive the signal.
  return ::syscall(SYS_pidfd_send_signal, m_child->pidfd, signal, nullptr, 0) == 0;
}

// Needs a handle that is not empty, as does TryAcquire; WaitIdentity is null for an empty one.
const std::atomic<std::uint32_t>* Process::WaitWord() const { return &m_child->ended; }

Waitable::TryResult Process::TryAcquire() {
  // Acquiring takes nothing away: the word stays 1, so any number of waiters can succeed and there
  // is nothing to undo.
  return m_child->ended.load(std::memory_order_acquire) != 0 ? TryResult::Acquired : TryResult::Busy;
}

std::string ProgramPath() {
  std::error_code ec;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string ProgramFolder() {
  const std::string path = ProgramPath();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // /opt/app/tool gives /opt/app, and /tool gives / rather than an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ReadProcessFile(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  // Plain reads: a stream's buffer throws when read() fails, as it does with ESRCH for a process
  // that ends meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    // Appended by length, since files such as cmdline hold NUL bytes between their entries.
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace platform

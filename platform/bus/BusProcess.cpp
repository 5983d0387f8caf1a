#include "platform/bus/BusProcess.h"

#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include "platform/bus/RuntimeDirectory.h"
#include "platform/bus/ThreadQueue.h"

namespace platform::bus {
namespace {

constexpr const char* kBusFolder = "bus";
constexpr const char* kTableName = "table-1";
constexpr int kSweepEntries = 4096;  // folder entries one join looks at

std::string TokenHex(std::uint64_t token) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, token);
  return text;
}

std::string LiveName(std::uint64_t token) { return TokenHex(token) + ".live"; }

std::string FoldName(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folded;
}

}  // namespace

std::uint64_t MonotonicMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

DWORD TickCount() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<DWORD>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

BusProcess* BusProcess::Get(LONG* error) {
  static LONG initError = ERROR_SUCCESS;
  // Never destroyed: thread-exit clean-up of the last threads may still need it.
  static BusProcess* const instance = [] {
    auto* bus = new BusProcess;
    initError = bus->Initialise();
    return bus;
  }();
  if (initError != ERROR_SUCCESS) {
    if (error) *error = initError;
    return nullptr;
  }
  return instance;
}

LONG BusProcess::Initialise() {
  m_pid = static_cast<DWORD>(::getpid());
  m_uid = static_cast<DWORD>(::geteuid());
  const std::string runtime = RuntimeDirectoryPath();
  if (LONG e = PrepareOwnerOnlyDirectory(runtime)) return e;
  m_dir = runtime + "/" + kBusFolder;
  if (LONG e = PrepareOwnerOnlyDirectory(m_dir)) return e;
  m_dirFd = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (m_dirFd < 0) return ERROR_ACCESS_DENIED;
  if (LONG e = m_table.Open(m_dirFd, kTableName)) return e;

  // The liveness lock is taken under a temporary name and renamed into place, so that no other
  // process ever sees the final name unlocked while this process lives.
  do {
    if (::getrandom(&m_token, sizeof m_token, 0) != static_cast<ssize_t>(sizeof m_token)) return ERROR_CANTOPEN;
  } while (m_token == 0);
  const std::string temporary = TokenHex(m_token) + ".new";
  m_liveFd = ::openat(m_dirFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_liveFd < 0) return ERROR_CANTOPEN;
  if (::flock(m_liveFd, LOCK_EX | LOCK_NB) != 0 ||
      ::renameat(m_dirFd, temporary.c_str(), m_dirFd, LiveName(m_token).c_str()) != 0) {
    ::unlinkat(m_dirFd, temporary.c_str(), 0);
    return ERROR_CANTOPEN;
  }
  // A process that ends normally has freed its windows; its liveness file goes with it (one
  // that is killed leaves it to the process that reclaims its slots).
  std::atexit([] {
    if (BusProcess* bus = Get(nullptr)) ::unlinkat(bus->m_dirFd, LiveName(bus->m_token).c_str(), 0);
  });
  SweepDeadFiles();
  return ERROR_SUCCESS;
}

// Killed processes leave their liveness and endpoint files behind; each process that joins
// removes those of dead ones, so the folder holds about as many files as there are live
// endpoints. Bounded: a folder of more entries is swept over several joins.
void BusProcess::SweepDeadFiles() {
  const int fd = ::openat(m_dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  int examined = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (++examined > kSweepEntries) break;
    const std::string_view name = entry->d_name;
    // "<16 hex digits>.live" or "<16 hex digits>-<thread>.ep"; anything else is not ours to judge.
    const bool live = name.size() == 21 && name.substr(16) == ".live";
    const bool endpoint = name.size() > 20 && name[16] == '-' && name.substr(name.size() - 3) == ".ep";
    if (!live && !endpoint) continue;
    std::uint64_t token = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + 16, token, 16);
    if (ec != std::errc() || end != name.data() + 16 || token == 0 || IsAlive(token)) continue;
    ::unlinkat(m_dirFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

bool BusProcess::IsAlive(std::uint64_t token) {
  if (token == m_token) return true;
  {
    std::lock_guard<std::mutex> lock(m_deadMutex);
    if (m_dead.count(token)) return false;
  }
  bool alive = true;
  const int fd = ::openat(m_dirFd, LiveName(token).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    alive = errno != ENOENT;  // any other failure: assume alive rather than drop live windows
  } else {
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
      alive = false;
      ::flock(fd, LOCK_UN);
    }
    ::close(fd);
  }
  if (!alive) {
    std::lock_guard<std::mutex> lock(m_deadMutex);
    if (m_dead.size() > 4096) m_dead.clear();  // only a cache: a dead token is found dead again
    m_dead.insert(token);
  }
  return alive;
}

void BusProcess::RemoveDeadFiles(const DeadEndpoints& dead) {
  for (const auto& [token, thread] : dead.endpoints) ::unlinkat(m_dirFd, EndpointName(token, thread).c_str(), 0);
  for (std::uint64_t token : dead.tokens) ::unlinkat(m_dirFd, LiveName(token).c_str(), 0);
}

std::string BusProcess::EndpointName(std::uint64_t token, DWORD threadId) {
  return TokenHex(token) + "-" + std::to_string(threadId) + ".ep";
}

bool BusProcess::EndpointAddress(std::uint64_t token, DWORD threadId, sockaddr_un* address, socklen_t* length) const {
  const std::string name = EndpointName(token, threadId);
  std::string path = m_dir + "/" + name;
  if (path.size() >= sizeof address->sun_path) path = "/proc/self/fd/" + std::to_string(m_dirFd) + "/" + name;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return true;
}

void BusProcess::AddWindow(const std::shared_ptr<LocalWindow>& window) {
  std::lock_guard<std::mutex> lock(m_windowsMutex);
  m_windows[window->hwnd] = window;
}

std::shared_ptr<LocalWindow> BusProcess::FindWindow(HWND hwnd) const {
  std::lock_guard<std::mutex> lock(m_windowsMutex);
  auto it = m_windows.find(hwnd);
  return it == m_windows.end() ? nullptr : it->second;
}

void BusProcess::RemoveWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(m_windowsMutex);
  m_windows.erase(hwnd);
}

std::vector<HWND> BusProcess::ChildrenOf(HWND parent, DWORD threadId) const {
  std::vector<HWND> children;
  std::lock_guard<std::mutex> lock(m_windowsMutex);
  for (const auto& [hwnd, window] : m_windows) {
    if (window->parent == parent && window->threadId == threadId) children.push_back(hwnd);
  }
  return children;
}

void BusProcess::AddQueue(const std::shared_ptr<ThreadQueue>& queue, DWORD threadId) {
  std::lock_guard<std::mutex> lock(m_queuesMutex);
  m_queues[threadId] = queue;
}

std::shared_ptr<ThreadQueue> BusProcess::FindQueue(DWORD threadId) const {
  std::lock_guard<std::mutex> lock(m_queuesMutex);
  auto it = m_queues.find(threadId);
  return it == m_queues.end() ? nullptr : it->second;
}

void BusProcess::RemoveQueue(DWORD threadId, const ThreadQueue* queue) {
  std::lock_guard<std::mutex> lock(m_queuesMutex);
  auto it = m_queues.find(threadId);
  if (it != m_queues.end() && it->second.get() == queue) m_queues.erase(it);
}

UINT BusProcess::RegisterName(const std::string& name) {
  const std::string folded = FoldName(name);
  {
    std::lock_guard<std::mutex> lock(m_namesMutex);
    if (auto it = m_names.find(folded); it != m_names.end()) return it->second;
  }
  const UINT number = m_table.RegisterName(name);
  if (number != 0) {
    std::lock_guard<std::mutex> lock(m_namesMutex);
    m_names.emplace(folded, number);
  }
  return number;
}

}  // namespace platform::bus

#pragma once
// The bus as one process sees it: the bus folder, the shared table, this process's token and
// liveness lock, the windows and queues of this process, and the cache of registered names.
//
// Liveness: every process holds an exclusive flock on "<token>.live" in the bus folder for its
// whole life (the descriptor is close-on-exec, so children do not inherit it). Another process
// that can take a shared lock on it, or finds it gone, knows the owner died, however it died;
// the token is random, so a reused process id never revives a dead process's windows.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>

#include "platform/bus/Bus.h"
#include "platform/bus/SharedTable.h"

namespace platform::bus {

class ThreadQueue;

// A window of this process. proc is read and replaced on the owning thread only; it is held
// through a shared pointer so that a procedure may replace itself while it runs.
struct LocalWindow {
  HWND hwnd = 0;
  DWORD threadId = 0;
  HWND parent = 0;
  std::shared_ptr<ThreadQueue> queue;
  std::shared_ptr<WNDPROC> proc;
  std::atomic<void*> userData{nullptr};
  bool destroying = false;  // owning thread only
};

class BusProcess {
 public:
  // Any thread. The process's bus, set up on first use; nullptr with *error set when the runtime
  // directory cannot be used (the failure is kept: later calls fail the same way).
  static BusProcess* Get(LONG* error);

  SharedTable& Table() { return m_table; }
  std::uint64_t Token() const { return m_token; }
  DWORD ProcessId() const { return m_pid; }
  DWORD UserId() const { return m_uid; }
  int DirFd() const { return m_dirFd; }

  // Any thread. False once the token's process has died (a lasting answer).
  bool IsAlive(std::uint64_t token);
  LivenessCheck Liveness() {
    return [this](std::uint64_t token) { return IsAlive(token); };
  }
  // Removes the files of endpoints and processes found dead.
  void RemoveDeadFiles(const DeadEndpoints& dead);

  // The file name of a thread's endpoint socket in the bus folder, and its socket address
  // (through /proc/self/fd when the folder's path is too long for a socket address).
  static std::string EndpointName(std::uint64_t token, DWORD threadId);
  bool EndpointAddress(std::uint64_t token, DWORD threadId, sockaddr_un* address, socklen_t* length) const;

  // Windows of this process.
  void AddWindow(const std::shared_ptr<LocalWindow>& window);
  std::shared_ptr<LocalWindow> FindWindow(HWND hwnd) const;
  void RemoveWindow(HWND hwnd);
  std::vector<HWND> ChildrenOf(HWND parent, DWORD threadId) const;

  // Queues of this process's threads.
  void AddQueue(const std::shared_ptr<ThreadQueue>& queue, DWORD threadId);
  std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId) const;
  void RemoveQueue(DWORD threadId, const ThreadQueue* queue);

  // RegisterWindowMessage with a per-process cache in front of the shared table.
  UINT RegisterName(const std::string& name);

 private:
  BusProcess() = default;
  LONG Initialise();
  void SweepDeadFiles();

  std::string m_dir;
  int m_dirFd = -1;
  SharedTable m_table;
  std::uint64_t m_token = 0;
  int m_liveFd = -1;
  DWORD m_pid = 0;
  DWORD m_uid = 0;

  std::mutex m_deadMutex;
  std::unordered_set<std::uint64_t> m_dead;

  mutable std::mutex m_windowsMutex;
  std::unordered_map<HWND, std::shared_ptr<LocalWindow>> m_windows;

  mutable std::mutex m_queuesMutex;
  std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> m_queues;

  std::mutex m_namesMutex;
  std::unordered_map<std::string, UINT> m_names;
};

// The millisecond clocks of the bus: CLOCK_MONOTONIC for hung checks (the same in every process
// of the host) and the 32-bit tick (CLOCK_BOOTTIME) stamped on posted messages.
std::uint64_t MonotonicMs();
DWORD TickCount();

}  // namespace platform::bus

#pragma once
// Inside the process module: one thread per process that learns when children end, records
// their exit status and wakes whoever waits for them. It reaps every child it watches, also
// after the child's handle has been closed, so no child stays a zombie.

#include <atomic>
#include <cstdint>
#include <memory>

#include <sys/types.h>

namespace platform::detail {

struct ChildState {
  ChildState(pid_t childPid, int childPidfd, bool reapIt = true) : pid(childPid), pidfd(childPidfd), reap(reapIt) {}
  ~ChildState();
  ChildState(const ChildState&) = delete;
  ChildState& operator=(const ChildState&) = delete;

  const pid_t pid;
  const int pidfd;
  // False for a process this program did not start (Process::Open): its end is only learnt,
  // never reaped, so that the handle of the program that started it keeps its status.
  const bool reap;
  std::atomic<std::uint32_t> ended{0};     // the futex word: 1 once the status below is set
  std::atomic<std::uint32_t> exitCode{0};  // 0..255, 128 + signal, or 0xFFFFFFFF when lost
  std::atomic<int> signal{0};              // the signal that ended it, else 0
};

// Starts watching `child`; false when the watcher thread cannot run (the caller then cannot
// learn when the child ends).
bool WatchChild(const std::shared_ptr<ChildState>& child);

}  // namespace platform::detail

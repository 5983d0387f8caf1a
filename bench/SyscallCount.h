#pragma once
// Counts the system calls the calling thread makes, through the kernel's raw_syscalls:sys_enter
// tracepoint (perf_event_open; needs root or a low perf_event_paranoid, and tracefs). A
// benchmark that cannot count says so and is skipped.
#include <cstdint>
#include <fstream>
#include <string>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace bench {

class SyscallCounter {
 public:
  SyscallCounter() {
    std::uint64_t id = 0;
    for (const char* path : {"/sys/kernel/tracing/events/raw_syscalls/sys_enter/id",
                             "/sys/kernel/debug/tracing/events/raw_syscalls/sys_enter/id"}) {
      std::ifstream in(path);
      if (in >> id) break;
    }
    if (id == 0) return;
    perf_event_attr attr{};
    attr.size = sizeof attr;
    attr.type = PERF_TYPE_TRACEPOINT;
    attr.config = id;
    attr.disabled = 1;
    // This thread only, on whatever CPU it runs.
    m_fd = static_cast<int>(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
  }
  ~SyscallCounter() {
    if (m_fd >= 0) ::close(m_fd);
  }
  SyscallCounter(const SyscallCounter&) = delete;
  SyscallCounter& operator=(const SyscallCounter&) = delete;

  bool Usable() const { return m_fd >= 0; }
  void Start() {
    ::ioctl(m_fd, PERF_EVENT_IOC_RESET, 0);
    ::ioctl(m_fd, PERF_EVENT_IOC_ENABLE, 0);
  }
  // The calls made since Start, less the ioctl that stops the count.
  std::uint64_t Stop() {
    ::ioctl(m_fd, PERF_EVENT_IOC_DISABLE, 0);
    std::uint64_t count = 0;
    if (::read(m_fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return 0;
    return count > 0 ? count - 1 : 0;
  }

 private:
  int m_fd = -1;
};

}  // namespace bench

/*
 * Keeps an epoll set of pidfds, one per watched child, and a detached thread that turns each exit
 * into a recorded status. Watch adds a child to the set and the map; when its pidfd becomes
 * readable, Reap collects the status, publishes it through the ended word, wakes the waiters and
 * drops the child again. The map's reference keeps a ChildState and its pidfd alive until then,
 * even if no handle is left.
 */
#include "platform/process/ChildWatcher.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/kernel/Futex.h"

namespace platform::detail {
namespace {

class ChildWatcher {
 public:
  static ChildWatcher* Instance() {
    // Never destroyed: its thread runs for the life of the process.
    static ChildWatcher* watcher = [] {
      auto* w = new ChildWatcher;
      return w->Start() ? w : nullptr;
    }();
    return watcher;
  }

  bool Watch(const std::shared_ptr<ChildState>& child) {
    // Held across both steps: if the child ends at once, Reap waits for this lock until the map
    // entry exists, instead of finding nothing.
    std::lock_guard lock(m_mutex);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = child->pidfd;
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, child->pidfd, &event) != 0) return false;
    m_children[child->pidfd] = child;
    return true;
  }

 private:
  bool Start() {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) return false;
    try {
      std::thread thread([this] { Run(); });
      pthread_setname_np(thread.native_handle(), "child-watcher");
      thread.detach();
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  void Run() {
    epoll_event events[16];
    for (;;) {
      const int count = ::epoll_wait(m_epoll, events, 16, 10000);
      if (count < 0 && errno != EINTR) return;
      for (int i = 0; i < count; ++i) Reap(events[i].data.fd);
    }
  }

  void Reap(int pidfd) {
    std::shared_ptr<ChildState> child;
    {
      std::lock_guard lock(m_mutex);
      auto it = m_children.find(pidfd);
      if (it == m_children.end()) return;
      child = it->second;
    }
    siginfo_t info{};
    int rc;
    do {
      rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | WNOHANG | (child->reap ? 0 : WNOWAIT));
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && info.si_pid == 0) return;  // not yet reapable: look again at the next event
    // ECHILD: someone else in this program reaped it (waitpid(-1) or SIGCHLD ignored); the
    // status is lost but the child has ended.
    std::uint32_t code = 0xFFFFFFFF;
    int signal = 0;
    if (info.si_pid != 0) {
      if (info.si_code == CLD_EXITED) {
        code = static_cast<std::uint32_t>(info.si_status) & 0xFF;
      } else {
        signal = info.si_status;
        // For example, SIGKILL (9) is recorded as 137.
        code = 128 + static_cast<std::uint32_t>(signal);
      }
    }
    child->exitCode.store(code, std::memory_order_relaxed);
    child->signal.store(signal, std::memory_order_relaxed);
    // Stored last, with release order: a reader that loads 1 with acquire order also sees the code
    // and signal above.
    child->ended.store(1, std::memory_order_release);
    FutexWakeAll(&child->ended);
    // An ended pidfd stays readable, so it must leave the epoll set or epoll_wait would keep
    // reporting it. The local reference still holds the pidfd open here and goes only after the
    // lock is released.
    std::lock_guard lock(m_mutex);
    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, pidfd, nullptr);
    m_children.erase(pidfd);
  }

  std::mutex m_mutex;
  int m_epoll = -1;
  std::map<int, std::shared_ptr<ChildState>> m_children;
};

}  // namespace

ChildState::~ChildState() { ::close(pidfd); }

bool WatchChild(const std::shared_ptr<ChildState>& child) {
  ChildWatcher* watcher = ChildWatcher::Instance();
  return watcher && watcher->Watch(child);
}

}  // namespace platform::detail

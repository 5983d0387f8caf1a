// The suite's web server under clients that hold connections open by sending their request a
// byte at a time: the others are still served, during the hold and after it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "Loopback.h"

namespace {

using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;
using Clock = std::chrono::steady_clock;

// `count` connections to a port of 127.0.0.1, each sending a request whose header never ends, a
// byte every 200 ms. A connection the server answers or closes is opened again, so `count` are
// held until the object goes or `limitMs` has passed.
class SlowClients {
 public:
  SlowClients(int port, int count, int limitMs)
      : m_port(port), m_count(count), m_limit(std::chrono::milliseconds(limitMs)), m_thread([this] { Run(); }) {}
  ~SlowClients() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  SlowClients(const SlowClients&) = delete;
  SlowClients& operator=(const SlowClients&) = delete;

 private:
  static char ByteAt(std::size_t k) {
    static const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    static const std::string field = "X-a: b\r\n";
    return k < head.size() ? head[k] : field[(k - head.size()) % field.size()];
  }

  int Open() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(m_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // One byte more on a held connection; false when the server has answered or closed it.
  static bool Dribble(int fd, std::size_t& sent) {
    char reply;
    const ssize_t got = ::recv(fd, &reply, 1, MSG_DONTWAIT);
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    const char c = ByteAt(sent);
    if (::send(fd, &c, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) {
      ++sent;
      return true;
    }
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN;  // not connected yet
  }

  void Run() {
    std::vector<int> fds(static_cast<std::size_t>(m_count), -1);
    std::vector<std::size_t> sent(fds.size(), 0);
    const auto end = Clock::now() + m_limit;
    std::unique_lock lock(m_mutex);
    while (!m_stop && Clock::now() < end) {
      lock.unlock();
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i] >= 0 && !Dribble(fds[i], sent[i])) {
          ::close(fds[i]);
          fds[i] = -1;
        }
        if (fds[i] < 0) {
          fds[i] = Open();
          sent[i] = 0;
        }
      }
      lock.lock();
      m_wake.wait_for(lock, std::chrono::milliseconds(200), [this] { return m_stop; });
    }
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }

  const int m_port;
  const int m_count;
  const Clock::duration m_limit;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;  // last: starts once the members above are made
};

// A GET / whose whole answer came, and how long it took.
struct TimedGet {
  int status = 0;
  long ms = 0;
};

TimedGet GetIndex(int port, int boundMs) {
  const auto start = Clock::now();
  const int status = tamrel::testing::HttpGet(port, "/", {}, boundMs).status;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return {status, static_cast<long>(took.count())};
}

// The server's most workers (Apache's prefork default); with one more held connection than
// that, nobody else is answered while the hold lasts unless the server frees its workers.
constexpr int kWorkers = 256;
constexpr int kHeld = 300;

TEST(WebServerJourney, ClientsThatHoldConnectionsWithSlowRequestsKeepNobodyElseWaiting) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer();
  ASSERT_NE(port, 0);
  suite.AddScreenSource();  // a configured suite: no first-start wizard
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/").status == 200; }, Journey::kWaitMs))
      << suite.Log();

  const int bound = ScaledMs(2000);
  {
    SlowClients slow(port, kHeld, 120000);
    // The hold has taken every worker once the server has started all it may (looked for every
    // 200 ms: each look reads every process's entry).
    const auto allStarted = [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return suite.ProcessesNamed("apache2").size() > kWorkers;
    };
    EXPECT_TRUE(WaitUntil(allStarted, ScaledMs(60000)))
        << suite.ProcessesNamed("apache2").size() << " web server processes";
    for (int i = 0; i < 3; ++i) {
      const TimedGet got = GetIndex(port, bound);
      EXPECT_TRUE(got.status == 200 && got.ms <= bound)
          << "while held, GET " << i << ": status " << got.status << " after " << got.ms << " ms";
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  for (int i = 0; i < 2; ++i) {
    const TimedGet got = GetIndex(port, bound);
    EXPECT_TRUE(got.status == 200 && got.ms <= bound)
        << "after the hold, GET " << i << ": status " << got.status << " after " << got.ms << " ms";
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace

// The suite's web server under clients that hold their connections (they never read their
// answers, or send their headers a byte at a time right after a start), next to a stock Apache of
// the system run with Debian's own settings on the same pages and the same load: a normal client
// is answered at once by both.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HoldingClients.h"
#include "TestSupport.h"
#include "platform/process/Process.h"
#include "webserverconf/tests/peer/WebServerPeer.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::HoldingClients;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;
using webserverpeer::WebServerPeer;
using Clock = std::chrono::steady_clock;

constexpr int kHeld = 300;
constexpr char kPicture[] = "/motdet/event.jpg";
constexpr std::size_t kPictureBytes = 61 * 1024;

// The system's Apache as Debian configures it (apache2.conf, mpm_event.conf, reqtimeout.conf),
// serving `documentRoot` on a free port of 127.0.0.1.
class StockApache {
 public:
  explicit StockApache(const std::string& documentRoot) : m_port(tamrel::testing::FreeTcpPort()) {
    const fs::path dir = tamrel::testing::MakeTempDir("stock-apache");
    const std::string modules = "/usr/lib/apache2/modules/";
    std::string conf;
    for (const char* name : {"mpm_event", "authz_core", "mime", "dir", "reqtimeout"}) {
      conf += std::string("LoadModule ") + name + "_module " + modules + "mod_" + name + ".so\n";
    }
    conf += "DefaultRuntimeDir " + dir.string() + "\nPidFile " + (dir / "apache2.pid").string() +
            "\nErrorLog " + (dir / "error.log").string() + "\nServerName stock\nListen 127.0.0.1:" +
            std::to_string(m_port) + "\nTypesConfig /etc/mime.types\nDocumentRoot \"" + documentRoot +
            "\"\n<Directory \"" + documentRoot + "\">\n    Require all granted\n</Directory>\n"
            "Timeout 300\nKeepAlive On\nMaxKeepAliveRequests 100\nKeepAliveTimeout 5\n"
            "StartServers 2\nMinSpareThreads 25\nMaxSpareThreads 75\nThreadLimit 64\nThreadsPerChild 25\n"
            "MaxRequestWorkers 150\nMaxConnectionsPerChild 0\n"
            "RequestReadTimeout header=20-40,MinRate=500 body=20,MinRate=500\n";
    if (::geteuid() == 0) conf += "User www-data\nGroup www-data\n";
    WriteFile(dir / "apache2.conf", conf);
    m_argv = {"/usr/sbin/apache2", "-d", dir.string(), "-f", (dir / "apache2.conf").string(), "-DFOREGROUND"};
  }
  ~StockApache() { Stop(); }

  bool Start() { return m_process.Start(m_argv) == 0; }
  void Stop() {
    if (!m_process.IsValid()) return;
    m_process.Signal(SIGTERM);
    if (m_process.Wait(static_cast<platform::DWORD>(ScaledMs(20000))) == platform::WAIT_TIMEOUT) {
      m_process.Terminate(platform::TerminateMode::Kill);
      m_process.Wait(5000);
    }
    m_process.Close();
  }
  int Port() const { return m_port; }

 private:
  const int m_port;
  std::vector<std::string> m_argv;
  platform::Process m_process;
};

// True when a connection to the port is taken (by the server or its queue).
bool Listens(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool taken = fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return taken;
}

// One GET / of a normal client, given up `limitMs` after it began (its connection included):
// the time until the whole answer came, or -1 when none came.
long TimedGet(int port, int limitMs) {
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::milliseconds(limitMs);
  const auto left = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  bool ended = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 || errno == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    const std::string request = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (::poll(&p, 1, left()) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (p = {fd, POLLIN, 0}; !ended && ::poll(&p, 1, left()) == 1;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ended = n <= 0;
        if (n > 0) reply.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  ::close(fd);
  if (!ended || reply.compare(0, 12, "HTTP/1.1 200") != 0) return -1;
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A normal client's GET / every 500 ms for `durationMs`, each on its own connection and given up
// after 10 s; those that begin `fromMs` or later are judged.
struct Probes {
  int count = 0;         // judged
  int within = 0;        // of those, answered within the bound
  std::vector<long> ms;  // of those, the answered ones
  std::string text;      // "seconds-from-start:ms" of each, -1 ms when unanswered
  long Median() const {
    if (ms.empty()) return -1;
    std::vector<long> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
  }
  long Worst() const { return ms.empty() ? -1 : *std::max_element(ms.begin(), ms.end()); }
  std::string Summary(const char* who) const {
    return std::string(who) + ": " + std::to_string(within) + " of " + std::to_string(count) + " within the bound, " +
           std::to_string(ms.size()) + " answered, median " + std::to_string(Median()) + " ms, worst " +
           std::to_string(Worst()) + " ms [" + text + "]";
  }
};

Probes Probe(int port, int durationMs, int boundMs, int fromMs = 0) {
  constexpr int kEveryMs = 500;
  std::vector<std::future<long>> gets;
  const auto start = Clock::now();
  for (int at = 0; at < durationMs; at += kEveryMs) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(at));
    gets.push_back(std::async(std::launch::async, [port] { return TimedGet(port, 10000); }));
  }
  Probes probes;
  for (std::size_t i = 0; i < gets.size(); ++i) {
    const long took = gets[i].get();
    const int at = static_cast<int>(i) * kEveryMs;
    char entry[32];
    std::snprintf(entry, sizeof entry, "%s%.1f:%ld", probes.text.empty() ? "" : " ", at / 1000.0, took);
    probes.text += entry;
    if (at < fromMs) continue;
    ++probes.count;
    if (took >= 0) probes.ms.push_back(took);
    if (took >= 0 && took <= boundMs) ++probes.within;
  }
  return probes;
}

class HeldConnectionsPeer : public WebServerPeer {
 protected:
  void SetUp() override {
    WebServerPeer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::string picture = m_paths.installFolder + "/webcast" + kPicture;
    fs::create_directories(fs::path(picture).parent_path());
    std::string bytes(kPictureBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(picture, bytes);
    ASSERT_EQ(webserverpeer::Get(m_port, kPicture).body.size(), kPictureBytes) << Log();
  }

  std::string DocumentRoot() const { return m_paths.installFolder + "/webcast"; }

  // Probes while `kHeld` connections ask for the picture a hundred times each and never read.
  static Probes UnderUnreadAnswers(int port) {
    HoldingClients unread(HoldingClients::Kind::UnreadAnswers, port, kHeld, ScaledMs(60000), kPicture, 100);
    EXPECT_TRUE(WaitUntil([&] { return unread.Sent() >= kHeld; }, ScaledMs(20000))) << unread.Sent() << " sent";
    return Probe(port, 12000, 10000);
  }

  // Probes from the moment `start` has made the server listen, judged from 1 s after it, while
  // `kHeld` connections that send their headers a byte at a time wait for it and arrive the
  // moment it does.
  static Probes UnderSlowHeadersAtStart(int port, const std::function<bool()>& start) {
    HoldingClients slow(HoldingClients::Kind::SlowHeaders, port, kHeld, ScaledMs(60000));
    if (!start()) return {};
    EXPECT_TRUE(WaitUntil([&] { return Listens(port); }, ScaledMs(30000)));
    return Probe(port, 9000, ScaledMs(1000), 1000);
  }
};

TEST_F(HeldConnectionsPeer, ClientsThatNeverReadTheirAnswersLeaveTheServerToTheOthers) {
  const Probes ours = UnderUnreadAnswers(m_port);
  std::printf("%s\n", ours.Summary("suite").c_str());
  // Each is answered, as it would be with nobody holding connections (the bound is the time a
  // busy machine may take on each, not a wait for a worker).
  EXPECT_GT(ours.count, 10);
  EXPECT_EQ(ours.within, ours.count) << ours.Summary("suite") << "\n" << Log();
  m_control->CheckRunning();
  EXPECT_TRUE(m_control->Running());

  StockApache stock(DocumentRoot());
  ASSERT_TRUE(stock.Start());
  ASSERT_TRUE(WaitUntil([&] { return webserverpeer::Get(stock.Port(), "/").status == 200; }, ScaledMs(30000)));
  std::printf("%s\n", UnderUnreadAnswers(stock.Port()).Summary("stock").c_str());
}

TEST_F(HeldConnectionsPeer, TheFirstClientsAfterAStartAreAnsweredAtOnceWhileSlowClientsArrive) {
  m_control->StopWebServer(true);
  ASSERT_TRUE(WaitUntil(
      [&] {
        m_control->CheckRunning();
        return !m_control->HasProcess() && !Listens(m_port);
      },
      ScaledMs(30000)));
  const Probes ours = UnderSlowHeadersAtStart(m_port, [&] { return m_control->StartWebServer(); });
  std::printf("%s\n", ours.Summary("suite").c_str());
  // Every one is answered, and the typical one at once: a busy machine may delay a few.
  EXPECT_GT(ours.count, 6);
  EXPECT_EQ(static_cast<int>(ours.ms.size()), ours.count) << ours.Summary("suite") << "\n" << Log();
  EXPECT_LE(ours.Median(), ScaledMs(1000)) << ours.Summary("suite");
  EXPECT_GE(ours.within * 4, ours.count * 3) << ours.Summary("suite");

  StockApache stock(DocumentRoot());
  std::printf("%s\n", UnderSlowHeadersAtStart(stock.Port(), [&] { return stock.Start(); }).Summary("stock").c_str());
}

}  // namespace

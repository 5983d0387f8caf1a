// The supervisor program end to end against the system's Apache: this test plays the main
// program (a bus window and the server link as its creator), starts QuorvexServer with
// "CP:0x<window>" on a fresh install folder whose configuration names a free port of 127.0.0.1,
// and watches what the program announces, serves, writes and leaves behind.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "MessagePump.h"
#include "TestSupport.h"
#include "common/ProductRegistry.h"
#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "webserverconf/HttpdConf.h"
#include "webserverconf/tests/LoopbackHttpdConf.h"
#include "webserverconf/ServerLog.h"

namespace {

namespace fs = std::filesystem;
using platform::HWND;
using platform::LPARAM;
using platform::WPARAM;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;

constexpr char kInstanceKey[] = "HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1";
// The test program lies two folders below the build folder, QuorvexServer one.
constexpr int kTestFolderLevels = 2;

using Reply = tamrel::testing::HttpReply;
using tamrel::testing::HttpGet;

Reply Get(int port, const std::string& path) { return HttpGet(port, path); }

std::string Hex(HWND hwnd) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", hwnd);
  return text;
}

struct Posted {
  platform::UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A window of the test's thread standing for the main program's; the test pumps its queue.
class MainWindow {
 public:
  MainWindow() {
    m_hwnd = platform::CreateWindow("TamrelTestMain", "Tamrel test", [this](HWND, platform::UINT m, WPARAM w, LPARAM l) {
      if (m != platform::WM_CREATE && m != platform::WM_DESTROY && m != platform::WM_NCDESTROY) received.push_back({m, w, l});
      return platform::LRESULT{0};
    });
  }
  ~MainWindow() { platform::DestroyWindow(m_hwnd); }
  HWND Handle() const { return m_hwnd; }
  // The lParam of the first message of this kind, or -1.
  LPARAM Find(platform::UINT message, WPARAM wParam) const {
    for (const auto& p : received) {
      if (p.message == message && p.wParam == wParam) return p.lParam;
    }
    return -1;
  }
  std::vector<Posted> received;

 private:
  HWND m_hwnd = 0;
};

using tamrel::testing::PumpUntil;

class QuorvexServerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    // Started as root, the server serves as another account, which must reach the test's folders.
    if (::geteuid() == 0) ::chmod(tamrel::testing::TempRoot().c_str(), 0755);
    m_install = tamrel::testing::InstallDir();
    m_paths = HttpdConfPaths::FromInstallFolder(m_install.string());
    // The installation: its instance key names the install folder, and the build folder as the
    // folder of the programs (where QuorvexServer runs from); the web server program is tws.
    ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Installed Dir", m_install.c_str()));
    ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Debug Dir", tamrel::testing::BinaryDir().c_str()));
    fs::create_symlink(tamrel::testing::BinaryDir() / "programs/tws", m_install / "programs/tws");

    m_port = WriteLoopbackHttpdConf(m_paths);
    ASSERT_NE(m_port, 0);
    WriteFile(m_install / "webcast/index.html", "camera page\n");

    ASSERT_EQ(m_link.Open(m_main.Handle(), 0, kTestFolderLevels, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  }

  void TearDown() override {
    if (m_program.Running() && m_program.Wait(0) == -1) m_program.Kill(SIGKILL);
    // A server the supervisor left behind must not outlive the test.
    if (m_serverPid > 0 && ::kill(m_serverPid, 0) == 0) ::kill(m_serverPid, SIGKILL);
    m_link.Close();
  }

  tamrel::testing::Process Start() {
    return tamrel::testing::SpawnProgram({(tamrel::testing::BinaryDir() / "programs/QuorvexServer").string(), "CP:" + Hex(m_main.Handle())},
                                         {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=escape"});
  }

  // Starts the supervisor and waits for its announcement, its port and the first page.
  void StartAndServe() {
    m_started = std::time(nullptr);
    m_program = Start();
    ASSERT_TRUE(PumpUntil([&] { return m_main.Find(WM_TAMREL_IDENTIFY, 8) != -1 && m_main.Find(WM_TAMREL_SET_PARAM, 257) != -1; },
                          60000));
    m_server = static_cast<HWND>(m_main.Find(WM_TAMREL_IDENTIFY, 8));
    EXPECT_EQ(platform::FindWindow("Quorvex Server", "Quorvex Server"), m_server);
    EXPECT_FALSE(platform::IsWindowVisible(m_server));
    EXPECT_EQ(m_main.Find(WM_TAMREL_SET_PARAM, 257), m_port);
    ASSERT_TRUE(WaitUntil([&] { return Get(m_port, "/index.html").status == 200; }, 60000)) << ErrorLog();
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_paths.PidFile()) && ReadFile(m_paths.PidFile()).ends_with('\n'); }, 30000));
    m_serverPid = std::stoi(ReadFile(m_paths.PidFile()));
  }

  // Waits for the supervisor's end: its window gone, its process ended with `code`.
  void ExpectEnded() {
    EXPECT_TRUE(PumpUntil([&] { return !platform::IsWindow(m_server); }, 30000));
    EXPECT_EQ(m_program.Wait(30000), 0);
    EXPECT_FALSE(fs::exists(m_paths.PidFile()));
    EXPECT_EQ(::kill(m_serverPid, 0), -1);  // the server ended with it, and was reaped
    EXPECT_EQ(Get(m_port, "/index.html").status, 0);
    // It told the main program that it ended.
    EXPECT_TRUE(PumpUntil([&] { return m_main.Find(WM_TAMREL_QUIT, 8) == static_cast<LPARAM>(m_server); }, 10000));
  }

  std::string Log() const {
    const fs::path path = m_install / "logs/tmserver_httpd.log";
    return fs::exists(path) ? ReadFile(path) : std::string();
  }
  std::string ErrorLog() const {
    const fs::path path = m_install / "logs/tmserver_error.log";
    return fs::exists(path) ? ReadFile(path) : std::string("(no error log)");
  }
  // Every time text the log may hold for the run so far.
  std::set<std::string> RunTimes() const {
    std::set<std::string> times;
    for (std::time_t t = m_started; t <= std::time(nullptr); ++t) times.insert(FormatServerLogTime(t));
    return times;
  }
  // Splits "<prefix><time><suffix>" lines and checks the time against the run.
  void ExpectLine(const std::string& line, const std::string& prefix, const std::string& suffix) const {
    ASSERT_GE(line.size(), prefix.size() + suffix.size()) << line;
    EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
    EXPECT_EQ(line.substr(line.size() - suffix.size()), suffix) << line;
    const std::string time = line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
    EXPECT_EQ(RunTimes().count(time), 1u) << "'" << time << "'";
  }
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string text = Log();
    for (std::size_t at = 0; at < text.size();) {
      const auto lf = text.find('\n', at);
      if (lf == std::string::npos) {
        lines.push_back(text.substr(at) + "(no line end)");
        break;
      }
      lines.push_back(text.substr(at, lf - at));
      at = lf + 1;
    }
    return lines;
  }

  fs::path m_install;
  HttpdConfPaths m_paths;
  int m_port = 0;
  MainWindow m_main;
  CServerLink m_link;
  tamrel::testing::Process m_program;
  std::time_t m_started = 0;
  HWND m_server = 0;
  pid_t m_serverPid = -1;
};

TEST_F(QuorvexServerPeer, AnnouncesItselfServesThePagesAndEndsWithTheServerOnQuit) {
  StartAndServe();
  EXPECT_EQ(Get(m_port, "/index.html").body, "camera page\n");
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u) << Log();
  ExpectLine(lines[0], "TWS Started ", "");

  ASSERT_TRUE(platform::PostMessage(m_server, WM_TAMREL_QUIT, static_cast<WPARAM>(-1), 0));
  ExpectEnded();
  const auto after = LogLines();
  ASSERT_EQ(after.size(), 2u) << Log();
  EXPECT_EQ(after[0], lines[0]);
  ExpectLine(after[1], "TWS Ended with WM_TAMREL_QUIT: ", " WParam=-1 LParam=0 ");
}

TEST_F(QuorvexServerPeer, ASecondSupervisorEndsAtOnceAndLeavesTheFirstAlone) {
  StartAndServe();
  const std::string log = Log();
  auto second = Start();
  EXPECT_EQ(second.Wait(30000), 1);
  EXPECT_EQ(Log(), log);
  EXPECT_EQ(platform::FindWindow("Quorvex Server", "Quorvex Server"), m_server);
  EXPECT_EQ(Get(m_port, "/index.html").status, 200);
  EXPECT_EQ(std::stoi(ReadFile(m_paths.PidFile())), m_serverPid);

  ASSERT_TRUE(platform::PostMessage(m_server, WM_TAMREL_QUIT, static_cast<WPARAM>(-1), 0));
  ExpectEnded();
}

TEST_F(QuorvexServerPeer, CloseStopsTheServerAndEndsTheProgram) {
  StartAndServe();
  ASSERT_TRUE(platform::PostMessage(m_server, platform::WM_CLOSE, 0, 0));
  ExpectEnded();
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 2u) << Log();
  ExpectLine(lines[1], "TWS Ended with WM_CLOSE: ", "");
  // Ended for good: a new supervisor starts and serves again.
  m_main.received.clear();
  StartAndServe();
  ASSERT_TRUE(platform::PostMessage(m_server, WM_TAMREL_QUIT, static_cast<WPARAM>(-1), 0));
  ExpectEnded();
}

TEST_F(QuorvexServerPeer, ANewMainWindowNamedByTheLinkGetsThePort) {
  StartAndServe();
  // The main program came back with another window: it takes over the link and asks around.
  MainWindow second;
  CServerLink secondLink;
  ASSERT_EQ(secondLink.Open(second.Handle(), 0, kTestFolderLevels, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  ASSERT_TRUE(platform::PostMessage(m_server, WM_TAMREL_PING_PONG, 0, static_cast<LPARAM>(second.Handle())));
  ASSERT_TRUE(PumpUntil([&] { return second.Find(WM_TAMREL_SET_PARAM, 257) != -1 && second.Find(WM_TAMREL_IDENTIFY, 8) != -1; },
                        60000));
  EXPECT_EQ(second.Find(WM_TAMREL_SET_PARAM, 257), m_port);
  EXPECT_EQ(second.Find(WM_TAMREL_IDENTIFY, 8), static_cast<LPARAM>(m_server));

  // It now hears the end.
  ASSERT_TRUE(platform::PostMessage(m_server, WM_TAMREL_QUIT, static_cast<WPARAM>(-1), 0));
  EXPECT_TRUE(PumpUntil([&] { return second.Find(WM_TAMREL_QUIT, 8) == static_cast<LPARAM>(m_server); }, 30000));
  EXPECT_EQ(m_program.Wait(30000), 0);
  EXPECT_EQ(::kill(m_serverPid, 0), -1);
  secondLink.Close();
}

}  // namespace

namespace {

// Without an installation, or with one whose configuration cannot be made, the supervisor says
// so and ends with -1, touching nothing.
TEST(QuorvexServerStart, AMissingInstallationEndsTheProgramWithMinusOne) {
  const auto run = [] {
    auto program = tamrel::testing::SpawnProgram({(tamrel::testing::BinaryDir() / "programs/QuorvexServer").string(), "CP:0x00000000"},
                                                 {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=escape"});
    return program.Wait(60000);
  };
  EXPECT_EQ(run(), 255);  // no instance key names the programs' folder
  const fs::path missing = tamrel::testing::TempRoot() / "no-such-install";
  ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Installed Dir", missing.c_str()));
  ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Debug Dir", tamrel::testing::BinaryDir().c_str()));
  EXPECT_EQ(run(), 255);  // the configuration cannot be written
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(platform::FindWindow("Quorvex Server", "Quorvex Server"), 0u);
}

}  // namespace

// The supervisor program and a real firewalld (webserverconf/tests/peer/PrivateFirewalld.h): the
// web server's port is open in the firewall while the server runs, and closed once it stops,
// whether the supervisor stopped it or saw it die.
#include <filesystem>
#include <string>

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
#include "webserverconf/tests/peer/PrivateFirewalld.h"

namespace {

namespace fs = std::filesystem;
using platform::HWND;
using platform::LPARAM;
using platform::WPARAM;
using tamrel::testing::PumpUntil;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;

constexpr char kInstanceKey[] = "HKEY_LOCAL_MACHINE\\Software\\Quorvex, Inc.\\Tamrel\\1";
constexpr int kWaitMs = 60000;

class FirewalldServerPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    if (const std::string why = firewalld.Start(); !why.empty()) GTEST_SKIP() << why;
    // The machine's interfaces belong to no zone in firewalld's namespace: a source makes the
    // public zone active, as a configured machine's network is.
    ASSERT_EQ(firewalld.FirewallCmd({"--zone=public", "--add-source=192.0.2.0/24"}).code, 0);

    if (::geteuid() == 0) ::chmod(tamrel::testing::TempRoot().c_str(), 0755);  // the server's account reads it
    const fs::path install = tamrel::testing::InstallDir();
    paths = HttpdConfPaths::FromInstallFolder(install.string());
    ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Installed Dir", install.c_str()));
    ASSERT_TRUE(WriteProductStringCreate(kInstanceKey, "Debug Dir", tamrel::testing::BinaryDir().c_str()));
    fs::create_symlink(tamrel::testing::BinaryDir() / "programs/tws", install / "programs/tws");
    port = tamrel::testing::FreeTcpPort();
    int written = 0;
    ASSERT_TRUE(WriteDefaultHttpdConf(paths, written).ok);
    HttpdConfValues values;
    ASSERT_TRUE(ParseHttpdConf(paths.Configuration(), values).ok);
    values.port = port;
    ASSERT_TRUE(RewriteHttpdConf(values, paths, {}).ok);
    tamrel::testing::WriteFile(paths.Configuration(),
                               ReadFile(paths.Configuration()) + "Listen 127.0.0.1:" + std::to_string(port) + "\n");
    tamrel::testing::WriteFile(install / "webcast/index.html", "camera page\n");
    main = platform::CreateWindow("TamrelTestMain", "Tamrel test", [this](HWND, platform::UINT m, WPARAM w, LPARAM l) {
      if (m == WM_TAMREL_IDENTIFY.Get() && w == 8) supervisor = static_cast<HWND>(l);
      return platform::LRESULT{0};
    });
    // The test program lies two folders below the build folder.
    ASSERT_EQ(link.Open(main, 0, 2, kServerLinkWindowClient, 0, true), kServerLinkOpened);
  }

  void TearDown() override {
    if (program.Running() && program.Wait(0) == -1) program.Kill(SIGKILL);
    // The server leads a process group of its own: none of its workers may outlive the test.
    if (serverPid > 0) ::kill(-serverPid, SIGKILL);
    link.Close();
    if (main) platform::DestroyWindow(main);
  }

  // Starts the supervisor, talking to the test's firewalld, and waits until the server serves.
  void StartServer() {
    supervisor = 0;
    std::vector<std::string> env = firewalld.Environment();
    env.insert(env.end(), {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=escape"});
    program = tamrel::testing::SpawnProgram(
        {(tamrel::testing::BinaryDir() / "programs/QuorvexServer").string(), "CP:" + Hex(main)}, env);
    ASSERT_TRUE(PumpUntil([&] { return supervisor != 0; }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/index.html").status == 200; }, kWaitMs));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(paths.PidFile()) && ReadFile(paths.PidFile()).ends_with('\n'); },
                          kWaitMs));
    serverPid = std::stoi(ReadFile(paths.PidFile()));
  }

  std::string Open() const { return std::to_string(port) + "/tcp"; }

  static std::string Hex(HWND hwnd) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", hwnd);
    return text;
  }

  tamrel::testing::PrivateFirewalld firewalld;
  HttpdConfPaths paths;
  int port = 0;
  HWND main = 0;
  HWND supervisor = 0;
  CServerLink link;
  tamrel::testing::Process program;
  pid_t serverPid = -1;
};

TEST_F(FirewalldServerPeer, ThePortIsOpenWhileTheServerRunsAndClosedWhenItStopsOrDies) {
  StartServer();
  EXPECT_EQ(firewalld.Ports("public"), Open());

  // Stopped by the supervisor, which then ends.
  ASSERT_TRUE(platform::PostMessage(supervisor, WM_TAMREL_QUIT, static_cast<WPARAM>(-1), 0));
  EXPECT_TRUE(PumpUntil([&] { return program.Wait(0) != -1; }, kWaitMs));
  EXPECT_EQ(firewalld.Ports("public"), "");

  // Killed under the supervisor, workers and all: closed once the supervisor has seen it end.
  StartServer();
  EXPECT_EQ(firewalld.Ports("public"), Open());
  ASSERT_EQ(::kill(-serverPid, SIGKILL), 0);
  EXPECT_TRUE(WaitUntil([&] { return firewalld.Ports("public").empty(); }, kWaitMs)) << firewalld.Ports("public");
  // The supervisor, left with nothing to serve, ends after it.
  EXPECT_TRUE(PumpUntil([&] { return program.Wait(0) != -1; }, kWaitMs));
}

}  // namespace

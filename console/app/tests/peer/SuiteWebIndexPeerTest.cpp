// The suite as scripts/run starts it, in an install folder of its own: the real tamrel starts the
// real web server supervisor, which runs the system's Apache on a free port of 127.0.0.1; the
// dynamic index that tamrel writes at start-up is what the server answers at "/". A QUIT ends
// tamrel, and the web server goes with it. What the Configure sheet stores reaches the server
// after a restart.
#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Loopback.h"
#include "TamrelTestInstall.h"
#include "TestSupport.h"
#include "common/RegKeyTree.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "console/sheets/SettingsDlg.h"
#include "webserverconf/tests/LoopbackHttpdConf.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;

using consoletest::kRoot;
constexpr int kWait = 60000;

class SuiteWebIndexPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists("/usr/sbin/apache2")) GTEST_SKIP() << "apache2-bin is not installed";
    RegisterSuiteMessages(SuiteProgram::Tamrel);
    install = fs::canonical(tamrel::testing::InstallDir());
    // Started as root, the server serves as another account, which must reach the folders.
    if (::geteuid() == 0) ::chmod(tamrel::testing::TempRoot().c_str(), 0755);
    const fs::path programs = install / "programs";
    fs::create_directories(programs);
    // Copies: each program finds its installation by the folder it runs from.
    for (const char* program : {"tamrel", "QuorvexServer"}) {
      fs::copy_file(tamrel::testing::BinaryDir() / "programs" / program, programs / program,
                    fs::copy_options::overwrite_existing);
    }
    fs::create_symlink(tamrel::testing::BinaryDir() / "programs" / "tws", programs / "tws");
    const fs::path shipped = tamrel::testing::SourceDir() / "install";
    fs::copy(shipped / "programs/templates", programs / "templates", fs::copy_options::recursive);
    fs::copy(shipped / "webcast", install / "webcast", fs::copy_options::recursive);

    const HttpdConfPaths paths = HttpdConfPaths::FromInstallFolder(install.string());
    pidFile = paths.PidFile();
    port = WriteLoopbackHttpdConf(paths);
    ASSERT_NE(port, 0);

    ASSERT_TRUE(MakeFreshInstallation(store, kRoot, install));
    store.SetDword(nullptr, "Use TWS", 1);
    store.SetString("MediaSource1", "CaptureDevice", "12. Screen Capture Device");
    store.SetString("MediaSource1\\Source0", "Title", "Desk <top>");
  }

  void TearDown() override {
    if (program.Running() && program.Wait(kWait) == -1) program.Kill(SIGKILL);
    // A server left behind must not outlive the test: SIGTERM first, so it ends its children.
    if (const pid_t pid = ServerPid(); pid > 0) {
      ::kill(pid, SIGTERM);
      if (!WaitUntil([&] { return ::kill(pid, 0) != 0; }, kWait)) ::kill(pid, SIGKILL);
    }
  }

  pid_t ServerPid() const {
    if (pidFile.empty() || !fs::exists(pidFile)) return 0;
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadFile(pidFile).c_str()));
    return pid > 0 && ::kill(pid, 0) == 0 ? pid : 0;
  }

  tamrel::testing::Process StartTamrel() {
    return tamrel::testing::SpawnProgram({(install / "programs" / "tamrel").string(), "-tray"},
                                         {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=7",
                                          "ARGV_RECORD=" + (install / "tmrsmon.argv").string()});
  }

  fs::path install;
  std::string pidFile;
  int port = 0;
  CRegKeyTree store;
  tamrel::testing::Process program;
};

TEST_F(SuiteWebIndexPeerTest, TheServerAnswersTheRootWithTheIndexTamrelWrote) {
  program = StartTamrel();
  platform::HWND window = 0;
  ASSERT_TRUE(WaitUntil([&] { return (window = FindTamrelWindow()) != 0; }, kWait));
  tamrel::testing::HttpReply reply;
  ASSERT_TRUE(WaitUntil([&] { return (reply = tamrel::testing::HttpGet(port, "/")).status == 200; }, kWait))
      << "status " << reply.status;
  EXPECT_TRUE(fs::exists(install / "webcast/index.html"));
  EXPECT_NE(reply.body.find("Tamrel Main Page"), std::string::npos) << reply.body.substr(0, 400);
  EXPECT_EQ(reply.body, ReadFile(install / "webcast/index.html"));
  EXPECT_EQ(tamrel::testing::HttpGet(port, "/dynamicindex/aonly.html").status, 200);
  // The display name of the screen's input is there for the capture program and the server's pages.
  EXPECT_EQ(store.GetStringDefault("SourceNames", "reg.12.0", ""), "MediaSource1\\Source0");

  ASSERT_TRUE(platform::PostMessage(window, WM_TAMREL_QUIT, kQuitShutdown, 0));
  EXPECT_EQ(program.Wait(kWait), 0);
  EXPECT_TRUE(WaitUntil([&] { return ServerPid() == 0; }, kWait)) << "the web server outlived tamrel";
}

// The web server turned on and the index renamed in the Configure sheet of a running tamrel: the
// next run starts the server, which answers the index under its new name.
TEST_F(SuiteWebIndexPeerTest, TheConfigureSheetsWebSettingsReachTheServerAfterARestart) {
  store.SetDword(nullptr, "Use TWS", 0);
  program = StartTamrel();
  platform::HWND window = 0;
  ASSERT_TRUE(WaitUntil([&] { return (window = FindTamrelWindow()) != 0; }, kWait));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(install / "webcast/index.html"); }, kWait));

  SettingsContext context;
  context.settings = &store;
  context.installDir = install.string();
  SettingsValues values = LoadSettings(context);
  EXPECT_FALSE(values.useTws);
  values.useTws = true;
  values.dynIndexName = "cams";
  SettingsApplyHost unattended;
  ApplySettings(store, values, context, unattended);
  ASSERT_TRUE(platform::PostMessage(window, WM_TAMREL_QUIT, kQuitShutdown, 0));
  ASSERT_EQ(program.Wait(kWait), 0);

  program = StartTamrel();
  platform::HWND again = 0;
  ASSERT_TRUE(WaitUntil([&] { return (again = FindTamrelWindow()) != 0 && again != window; }, kWait));
  tamrel::testing::HttpReply reply;
  ASSERT_TRUE(WaitUntil([&] { return (reply = tamrel::testing::HttpGet(port, "/cams.html")).status == 200; }, kWait))
      << "status " << reply.status;
  EXPECT_EQ(reply.body, ReadFile(install / "webcast/cams.html"));
  EXPECT_NE(ReadFile(install / "webcast/dynamicindex/aonly.html").find("../cams.html"), std::string::npos);

  ASSERT_TRUE(platform::PostMessage(again, WM_TAMREL_QUIT, kQuitShutdown, 0));
  EXPECT_EQ(program.Wait(kWait), 0);
  EXPECT_TRUE(WaitUntil([&] { return ServerPid() == 0; }, kWait)) << "the web server outlived tamrel";
}

}  // namespace

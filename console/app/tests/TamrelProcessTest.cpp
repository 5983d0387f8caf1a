// The real tamrel program in an install folder of its own: the fresh installation runs the
// (fake) wizard, a second start brings the first one forward and ends, QUIT and Ctrl-C shut it
// down, a kill -9 leaves nothing that blocks the next start, and what the Configure sheet stored
// is in effect after a restart.
#include <csignal>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "TamrelTestInstall.h"
#include "TestSupport.h"
#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "console/app/ConsoleRuntime.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "console/sheets/SettingsDlg.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::WaitUntil;
using tamrel::testing::ReadFile;

using consoletest::kRoot;
constexpr int kWait = 30000;

class TamrelProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSuiteMessages(SuiteProgram::Tamrel);
    install = fs::canonical(tamrel::testing::InstallDir());
    fs::create_directories(install / "programs");
    fs::copy_file(tamrel::testing::BinaryDir() / "programs" / "tamrel", install / "programs" / "tamrel",
                  fs::copy_options::overwrite_existing);
    fs::remove(install / "programs" / "tmConfig");
    fs::create_symlink(tamrel::testing::BinaryDir() / "fakes" / "fake_tmConfig", install / "programs" / "tmConfig");
    // The resource monitor records its command line.
    ASSERT_TRUE(MakeFreshInstallation(store, kRoot, install));
    monitorLog = install / "tmrsmon.argv";
    fs::remove(monitorLog);
    wizardLog = install / "wizard.log";
  }

  tamrel::testing::Process Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), (install / "programs" / "tamrel").string());
    return tamrel::testing::SpawnProgram(
        args, {"QT_QPA_PLATFORM=offscreen", "TAMREL_MESSAGEBOX_ANSWER=7", "FAKE_TMCONFIG_LOG=" + wizardLog.string(),
               "ARGV_RECORD=" + monitorLog.string()});
  }

  static platform::HWND MainWindow() { return FindTamrelWindow(); }

  fs::path install, wizardLog, monitorLog;
  CRegKeyTree store;
};

TEST_F(TamrelProcessTest, FreshInstallationSecondStartAndQuit) {
  tamrel::testing::Process first = Start({"-tray"});
  platform::HWND window = 0;
  ASSERT_TRUE(WaitUntil([&] { return (window = MainWindow()) != 0; }, kWait));
  // The wizard made the media source the program started with.
  EXPECT_EQ(tamrel::testing::ReadFile(wizardLog), "RegistryKey=1 FullWizard\n");
  EXPECT_EQ(store.GetStringDefault("MediaSource1", "CaptureDevice", ""), "12. Screen Capture Device");
  EXPECT_EQ(store.GetStringDefault(nullptr, "Version", ""), "3.5 Linux");
  EXPECT_EQ(platform::GetWindowText(window), "Tamrel");
  // Here there is no notification area (offscreen), so the start in the tray ends with the window
  // minimised rather than unreachable, as the start-up's last step (the journeys start in a tray).
  EXPECT_TRUE(WaitUntil([&] { return platform::IsWindowVisible(window) != 0; }, kWait)) << "started minimised";
  // The resource monitor watches the liveness mutex of this window.
  char monitor[32];
  std::snprintf(monitor, sizeof monitor, "TMHWND:%08x", window);
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(monitorLog); }, kWait));
  EXPECT_EQ(tamrel::testing::ReadFile(monitorLog), std::string(monitor) + '\0');
  platform::NamedMutex liveness;
  ASSERT_EQ(liveness.Open(LivenessMutexName(window)), platform::ERROR_SUCCESS);
  EXPECT_EQ(liveness.Wait(0), platform::WAIT_TIMEOUT) << "owned by tamrel";

  // A second start hands over to the first and ends.
  tamrel::testing::Process second = Start();
  EXPECT_EQ(second.Wait(kWait), 0);
  EXPECT_TRUE(platform::IsWindowVisible(window));
  EXPECT_TRUE(first.Running());

  // QUIT(0, 0) shuts it down in order.
  ASSERT_TRUE(platform::PostMessage(window, WM_TAMREL_QUIT, kQuitShutdown, 0));
  EXPECT_EQ(first.Wait(kWait), 0);
  EXPECT_FALSE(platform::IsWindow(window));
  EXPECT_EQ(store.GetDwordDefault("Manager", "Setup", 0), 1u);
  // Released at the shut-down, not abandoned.
  EXPECT_EQ(liveness.Wait(0), platform::WAIT_OBJECT_0);
  liveness.Release();
}

TEST_F(TamrelProcessTest, AKilledProgramBlocksNoNewStartAndCtrlCEndsIt) {
  store.SetString("MediaSource1", "CaptureDevice", "12. Screen Capture Device");
  tamrel::testing::Process first = Start({"-tray"});
  platform::HWND window = 0;
  ASSERT_TRUE(WaitUntil([&] { return (window = MainWindow()) != 0; }, kWait));
  first.Kill(SIGKILL);
  EXPECT_FALSE(first.Running());

  tamrel::testing::Process next = Start({"-tray"});
  platform::HWND again = 0;
  ASSERT_TRUE(WaitUntil([&] { return (again = MainWindow()) != 0 && again != window; }, kWait));
  EXPECT_FALSE(fs::exists(wizardLog)) << "a configured installation runs no wizard";
  next.Kill(SIGINT);
  EXPECT_EQ(next.Wait(kWait), 0);
  EXPECT_FALSE(platform::IsWindow(again));
}

// What the Configure sheet's OK stores while tamrel runs outlives its shut-down, and the next run
// writes its pages from it: the dynamic index under its new name, the audio-only page that links
// back to it, the applet's host properties with the new administrator.
TEST_F(TamrelProcessTest, ConfigureSettingsSurviveARestart) {
  const fs::path shipped = tamrel::testing::SourceDir() / "install";
  fs::copy(shipped / "programs" / "templates", install / "programs" / "templates", fs::copy_options::recursive);
  fs::copy(shipped / "webcast", install / "webcast", fs::copy_options::recursive);
  store.SetString("MediaSource1", "CaptureDevice", "12. Screen Capture Device");
  store.SetString("MediaSource1\\Source0", "Title", "Desktop");
  store.SetString("Dynamic DNS", "Host Name", "cam");
  tamrel::testing::Process first = Start({"-tray"});
  platform::HWND window = 0;
  ASSERT_TRUE(WaitUntil([&] { return (window = MainWindow()) != 0; }, kWait));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(install / "webcast" / "index.html"); }, kWait)) << "the start-up's index";

  SettingsContext context;
  context.settings = &store;
  context.installDir = install.string();
  SettingsValues values = LoadSettings(context);
  values.adminName = "Night Desk";
  values.adminEmail = "desk@example.org";
  values.showAdminInfo = true;
  values.fastPreview = true;
  values.dynIndexName = "cams";
  values.dynIndexClips = false;
  values.audioRate = 2;
  SettingsApplyHost unattended;
  ApplySettings(store, values, context, unattended);

  ASSERT_TRUE(platform::PostMessage(window, WM_TAMREL_QUIT, kQuitShutdown, 0));
  ASSERT_EQ(first.Wait(kWait), 0);
  const auto stored = [&] {
    EXPECT_EQ(store.GetStringDefault(nullptr, "AdminName", ""), "Night Desk");
    EXPECT_EQ(store.GetStringDefault("Manager", "DynIndex Name", ""), "cams");
    EXPECT_EQ(store.GetDwordDefault("Manager", "DynIndex Clips", 1), 0u);
    EXPECT_EQ(store.GetDwordDefault("Manager", "Audio Rate", 0), 2u);
    EXPECT_EQ(store.GetDwordDefault("Manager", "Fast Preview", 0), 1u);
  };
  stored();  // the shut-down wrote none of them back

  const fs::path properties = install / "webcast" / "locales" / "host.properties";
  const fs::path audioOnly = install / "webcast" / "dynamicindex" / "aonly.html";
  fs::remove(properties);
  fs::remove(audioOnly);
  tamrel::testing::Process next = Start({"-tray"});
  platform::HWND again = 0;
  ASSERT_TRUE(WaitUntil([&] { return (again = MainWindow()) != 0 && again != window; }, kWait));
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(install / "webcast" / "cams.html") && fs::exists(audioOnly) &&
                                     fs::exists(properties); },
                        kWait));
  EXPECT_NE(ReadFile(properties).find("Admin.name = Night Desk\n"), std::string::npos) << ReadFile(properties);
  EXPECT_NE(ReadFile(audioOnly).find("../cams.html"), std::string::npos);
  ASSERT_TRUE(platform::PostMessage(again, WM_TAMREL_QUIT, kQuitShutdown, 0));
  EXPECT_EQ(next.Wait(kWait), 0);
  stored();
}

}  // namespace

// The start and the restarts as a new user meets them: the first start through the real wizard,
// the question about network cameras whose set-up program the suite does not ship, the
// Configure sheet's reconfiguration of the network sources with that program missing, present
// and broken, and an end asked for while the start-up waits for the host name.
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Journey.h"
#include "TamrelTestInstall.h"
#include "console/app/ManagerDlg.h"
#include "platform/ui/UiConstants.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::Journey;
using tamrel::testing::WaitUntil;

constexpr char kNetworkQuestion[] = "Tamrel: Do you want to set up network cameras at this time?";
constexpr char kCannotConfigure[] = "Tamrel Error: Unable to configure Tamrel.  Please contact Technical Support.";
constexpr char kReconfigureQuestion[] = "MessageBox \"Setup Tamrel\": In order to reconfigure";
constexpr char kCannotStartTool[] = "Tamrel Error: Tamrel could not start the configuration tool";

bool HasBox(const Journey& suite, const std::string& begin) {
  for (const std::string& box : suite.Boxes()) {
    if (box.rfind(begin, 0) == 0) return true;
  }
  return false;
}

// A box of more than one line is in the log only.
bool Logged(const Journey& suite, const std::string& text) { return suite.Log().find(text) != std::string::npos; }

// The stand-in of the network source set-up program in the programs folder; without execute
// permission when it is not to start.
void InstallSourceSetup(Journey& suite, bool runnable) {
  const fs::path file = suite.Programs() / "srcsetup";
  fs::copy_file(tamrel::testing::SourceDir() / "tests/fakes/srcsetup/srcsetup.sh", file, fs::copy_options::overwrite_existing);
  ::chmod(file.c_str(), runnable ? 0755 : 0644);
}

fs::path SourceSetupLog(const Journey& suite) { return suite.InstallFolder().parent_path() / "srcsetup.log"; }

// Runs the wizard of a fresh installation to its end as a user who takes the screen alone:
// Finish on its first page (the boxes are answered Yes).
void FinishWizard() {
  platform::HWND sheet = 0;
  ASSERT_TRUE(WaitUntil(
      [&] { return (sheet = platform::FindWindow(nullptr, "Quorvex Configuration")) != 0 && platform::IsWindowVisible(sheet); },
      Journey::kWaitMs))
      << "the wizard did not open";
  ASSERT_TRUE(platform::PostMessage(sheet, platform::WM_COMMAND, platform::MAKEWPARAM(platform::ID_WIZFINISH, platform::BN_CLICKED), 0));
}

// Opens the Configure sheet and presses one of its General page's reconfiguration buttons with
// the keyboard, as the user reaches it: "&Configure Local Sources..." and "&Configure Network
// Sources..." share their mnemonic, so the first Alt+C reaches the one, the second the other,
// and Space presses it.
void PressReconfigure(Journey& suite, bool network) {
  ASSERT_TRUE(suite.WaitConsoleShown()) << suite.Log();
  ASSERT_TRUE(platform::PostMessage(suite.Console(), platform::WM_COMMAND, kCommandConfigure, 0));
  unsigned long sheet = 0;
  ASSERT_TRUE(WaitUntil([&] { return (sheet = suite.XWindow("^Tamrel Settings$")) != 0; }, Journey::kWaitMs))
      << "no Configure sheet";
  suite.Xdo("windowfocus --sync " + std::to_string(sheet) + " key --delay 100 " + (network ? "alt+c alt+c" : "alt+c"));
  suite.Screenshot(network ? "network-sources-button" : "local-sources-button");
  suite.Xdo("key space");
}

void PressConfigureNetworkSources(Journey& suite) { PressReconfigure(suite, true); }

// A box of tamrel's on the screen by its caption, answered with a key as the user answers it;
// false when no such box comes up.
bool AnswerBox(Journey& suite, const std::string& caption, const std::string& key) {
  unsigned long box = 0;
  if (!WaitUntil([&] { return (box = suite.XWindow("^" + caption + "$")) != 0; }, Journey::kWaitMs)) return false;
  suite.Screenshot(caption);
  suite.Xdo("windowfocus --sync " + std::to_string(box) + " key --clearmodifiers " + key);
  return WaitUntil([&] { return suite.XWindow("^" + caption + "$") != box; }, Journey::kWaitMs);
}

// A first start goes on with the wizard's tree whether or not the set-up program of the network
// cameras is installed; the question is asked only where it is.
class FirstStartJourney : public ::testing::TestWithParam<bool> {};

TEST_P(FirstStartJourney, TheWizardsTreeStartsWithOrWithoutTheSourceSetUpProgram) {
  const bool installed = GetParam();
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  if (installed) InstallSourceSetup(suite, true);
  suite.SpawnTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER=6", "FAKE_SRCSETUP_LOG=" + SourceSetupLog(suite).string()});
  ASSERT_NO_FATAL_FAILURE(FinishWizard());
  ASSERT_TRUE(suite.WaitForConsole()) << suite.Error();
  EXPECT_EQ(suite.Store().GetStringDefault("MediaSource1", "CaptureDevice", ""), "12. Screen Capture Device");
  EXPECT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  EXPECT_EQ(HasBox(suite, kNetworkQuestion), installed) << suite.Log();
  EXPECT_FALSE(HasBox(suite, kCannotConfigure)) << suite.Log();
  if (installed) {
    EXPECT_EQ(tamrel::testing::ReadFile(SourceSetupLog(suite)), "srcsetup \n");
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

INSTANTIATE_TEST_SUITE_P(SourceSetUp, FirstStartJourney, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Installed" : "Missing"; });

// The question answered No on the screen, as the user answers it: the set-up program does not
// run and the start goes on.
TEST(FirstStartAnsweredNoJourney, TheSetUpProgramDoesNotRunAndTheStartGoesOn) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.Store().SetString("Dynamic DNS", "Host Name", "porch");
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  InstallSourceSetup(suite, true);
  suite.SpawnTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER=", "FAKE_SRCSETUP_LOG=" + SourceSetupLog(suite).string()});
  ASSERT_NO_FATAL_FAILURE(FinishWizard());
  ASSERT_TRUE(AnswerBox(suite, "WARNING: Only minimal group specified.", "alt+y")) << "the wizard did not ask:\n" << suite.Log();
  ASSERT_TRUE(AnswerBox(suite, "Tamrel", "alt+n")) << "no question about network cameras:\n" << suite.Log();
  ASSERT_TRUE(suite.WaitForConsole()) << suite.Error();
  EXPECT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  suite.Screenshot("started");
  EXPECT_FALSE(fs::exists(SourceSetupLog(suite)));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

TEST(StartFailureJourney, AStartThatEndsOverAFailureSaysSoInItsExitStatus) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  // A fresh installation whose wizard is gone: the support message, and a failed start.
  fs::remove(suite.Programs() / "tmConfig");
  suite.SpawnTamrel();
  const int status = suite.WaitTamrel(Journey::kWaitMs);
  EXPECT_TRUE(HasBox(suite, kCannotConfigure)) << suite.Log();
  EXPECT_EQ(status, 1) << suite.Log();
}

// "Configure Network Sources..." where the set-up program is not installed says so and leaves
// the suite running.
TEST(ReconfigureJourney, WithoutTheSetUpProgramTheSuiteRunsOn) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER=6"})) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_NO_FATAL_FAILURE(PressConfigureNetworkSources(suite));
  EXPECT_TRUE(WaitUntil([&] { return HasBox(suite, kCannotStartTool) || !suite.Tamrel().Running(); }, Journey::kWaitMs));
  EXPECT_TRUE(HasBox(suite, kCannotStartTool)) << suite.Log();
  EXPECT_FALSE(Logged(suite, kReconfigureQuestion)) << suite.Log();
  EXPECT_TRUE(suite.Tamrel().Running());
  EXPECT_FALSE(suite.ProcessesNamed("tmvidcap").empty());
  const platform::HWND sheet = platform::FindWindow(nullptr, "Tamrel Settings");
  ASSERT_NE(sheet, 0u);
  ASSERT_TRUE(platform::PostMessage(sheet, platform::WM_COMMAND, platform::IDCANCEL, 0));
  EXPECT_TRUE(suite.Quit()) << suite.Error();
}

// With the set-up program installed the suite ends, the program starts with "-restart" and
// starts tamrel again.
TEST(ReconfigureJourney, TheSetUpProgramRunsAndTamrelComesBack) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  InstallSourceSetup(suite, true);
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER=6", "FAKE_SRCSETUP_LOG=" + SourceSetupLog(suite).string()}))
      << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  const platform::HWND first = suite.Console();
  ASSERT_NO_FATAL_FAILURE(PressConfigureNetworkSources(suite));
  EXPECT_EQ(suite.WaitTamrel(Journey::kWaitMs), 0) << suite.Log();
  EXPECT_TRUE(Logged(suite, kReconfigureQuestion)) << suite.Log();
  EXPECT_FALSE(HasBox(suite, kCannotStartTool)) << suite.Log();
  EXPECT_EQ(tamrel::testing::ReadFile(SourceSetupLog(suite)), "srcsetup -restart\n");
  platform::HWND again = 0;
  ASSERT_TRUE(WaitUntil([&] { return (again = FindTamrelWindow()) != 0 && again != first; }, Journey::kWaitMs))
      << "tamrel did not come back:\n"
      << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("tmvidcap").size() == 1; }, Journey::kWaitMs));
  ASSERT_TRUE(platform::PostMessage(again, WM_TAMREL_QUIT, kQuitShutdown, 0));
  EXPECT_TRUE(suite.WaitNoProcesses(Journey::kWaitMs));
}

// "Configure Local Sources..." runs the wizard on the side key, which starts tamrel again on
// the tree it wrote.
TEST(ReconfigureJourney, TheLocalSourcesWizardRunsAndTamrelComesBack) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER=6"})) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  const platform::HWND first = suite.Console();
  ASSERT_NO_FATAL_FAILURE(PressReconfigure(suite, false));
  EXPECT_EQ(suite.WaitTamrel(Journey::kWaitMs), 0) << suite.Log();
  ASSERT_NO_FATAL_FAILURE(FinishWizard());
  platform::HWND again = 0;
  ASSERT_TRUE(WaitUntil([&] { return (again = FindTamrelWindow()) != 0 && again != first; }, Journey::kWaitMs))
      << "tamrel did not come back:\n"
      << suite.Log();
  EXPECT_TRUE(WaitUntil([&] { return suite.ProcessesNamed("tmvidcap").size() == 1; }, Journey::kWaitMs)) << suite.Log();
  EXPECT_EQ(suite.Store().GetStringDefault("MediaSource1", "CaptureDevice", ""), "12. Screen Capture Device");
  platform::HKEY side = nullptr;
  EXPECT_NE(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, (Journey::ProductKey() + "_tmp").c_str(), platform::KEY_READ, &side),
            platform::ERROR_SUCCESS)
      << "the side key was not taken over";
  if (side) platform::RegCloseKey(side);
  ASSERT_TRUE(platform::PostMessage(again, WM_TAMREL_QUIT, kQuitShutdown, 0));
  EXPECT_TRUE(suite.WaitNoProcesses(Journey::kWaitMs));
}

// A set-up program that cannot start: the user is told before the console ends, and its exit
// status says it failed. The boxes are real ones, answered on the screen.
TEST(ReconfigureJourney, ASetUpProgramThatCannotStartIsShown) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  suite.Store().SetString("Dynamic DNS", "Host Name", "porch");
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  InstallSourceSetup(suite, false);
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER="})) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.CaptureWindow(Journey::kScreenDevice) != 0; }, Journey::kWaitMs)) << suite.Log();
  ASSERT_NO_FATAL_FAILURE(PressConfigureNetworkSources(suite));
  ASSERT_TRUE(AnswerBox(suite, "Setup Tamrel", "alt+y")) << "no reconfiguration question";
  EXPECT_TRUE(AnswerBox(suite, "Tamrel Error", "Return")) << "the failed start was not shown:\n" << suite.Log();
  EXPECT_EQ(suite.WaitTamrel(Journey::kWaitMs), 1) << suite.Log();
  EXPECT_TRUE(suite.WaitNoProcesses(Journey::kWaitMs));
}

// Ctrl-C or SIGTERM while the start-up asks for the host name end the suite in order, the
// question closed as the end closes every other box.
class HostNameQuestionJourney : public ::testing::TestWithParam<int> {};

TEST_P(HostNameQuestionJourney, AnOrderlyEndClosesTheQuestion) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  suite.AddScreenSource();
  suite.Store().SetDword("Manager", "NoWarnOnline", 1);
  ASSERT_TRUE(suite.StartTamrel({}, {"TAMREL_MESSAGEBOX_ANSWER="})) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return suite.XWindow("^Enter Tamrel Host Name$") != 0; }, Journey::kWaitMs))
      << "no host name question:\n"
      << suite.Log();
  ASSERT_EQ(::kill(suite.TamrelPid(), GetParam()), 0);
  EXPECT_EQ(suite.WaitTamrel(Journey::kWaitMs), 0) << "tamrel did not end:\n" << suite.Log();
  EXPECT_TRUE(suite.WaitNoProcesses(Journey::kWaitMs));
}

INSTANTIATE_TEST_SUITE_P(Signals, HostNameQuestionJourney, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& param) { return param.param == SIGTERM ? "Term" : "Interrupt"; });

}  // namespace

// The tmConfig program on its command line: the refusal while the main program runs, the
// modes that show no page, the restart command and the exit codes through the table.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WizardTestSupport.h"
#include "common/ExitCodes.h"
#include "common/SuiteMessages.h"
#include "platform/kernel/NamedMutex.h"
#include "sourcewizard/ConfigApp.h"

namespace {

namespace fs = std::filesystem;
using namespace wizardtest;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the built program through a shell that only redirects its output to files in a new
// temporary folder. The extra "sh" fills $0, so "$@" begins with the program's path and arguments
// with blanks stay whole. Because of exec the status is the program's own, not the shell's.
Outcome RunConfig(const std::vector<std::string>& arguments, std::vector<std::string> env = {}) {
  const fs::path dir = tamrel::testing::MakeTempDir("run");
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > \"$OUT\" 2> \"$ERR\"", "sh",
                                   (tamrel::testing::BinaryDir() / "programs" / "tmConfig").string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  env.push_back("OUT=" + (dir / "out").string());
  env.push_back("ERR=" + (dir / "err").string());
  // Nobody is there to look or click: Qt draws offscreen, and message boxes get their answer from
  // the environment.
  env.push_back("QT_QPA_PLATFORM=offscreen");
  env.push_back("TAMREL_MESSAGEBOX_ANSWER=escape");
  auto process = tamrel::testing::SpawnProgram(argv, env);
  Outcome outcome;
  outcome.status = process.Wait(60000);
  // Read only after Wait, so that the files hold what the program wrote up to its end.
  outcome.out = tamrel::testing::ReadFile(dir / "out");
  outcome.err = tamrel::testing::ReadFile(dir / "err");
  return outcome;
}

// A process status keeps only eight bits, so a code such as 0x7001 cannot come back whole. The
// tests compare the status with the table's encoding and find the full code in the printed result
// line.
int StatusOf(int code) { return ExitCodes::Encode(ExitCodes::Program::tmConfig, code); }

// A stored configuration: the screen and one device source.
void StoreConfiguration() {
  SetMachine("USB Camera", "");
  StoreScreenAndCamera();
}

std::string ProductTree() { return DumpTree("Software\\Quorvex, Inc.\\Tamrel"); }

TEST(ConfigProgram, WhileTheMainProgramRunsNothingIsDone) {
  // The test plays the main program: it holds the mutex of that name until the end of the test, so
  // the child process finds it taken.
  platform::NamedMutex mainProgram;
  ASSERT_EQ(mainProgram.Create(kTamrelInstanceMutex), 0);
  const Outcome run = RunConfig({"RegistryKey=3.5", "FullWizard", "Restart=/bin/false"});
  EXPECT_EQ(run.status, StatusOf(kExitNothingDone));
  // Pins the table's value as well: -1 cut to eight bits is 255.
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, "tmConfig: result -1\n");
  EXPECT_NE(run.err.find("Local sources cannot be configured while Tamrel is running."), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("tmConfig Error"), std::string::npos);
}

TEST(ConfigProgram, ACommandLineWithoutAKnownModeShowsNothingButStillRestarts) {
  // The folder "programs dir" holds a blank, so a restart command cut at its blanks would not find
  // the copied script, or would hand it arguments.
  const fs::path folder = tamrel::testing::MakeTempDir("Tamrel 3.5") / "programs dir";
  fs::create_directories(folder);
  fs::copy_file(tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh", folder / "tamrel");
  const fs::path record = folder / "argv";
  struct Case {
    std::vector<std::string> arguments;
    bool restarts;
  };
  // In turn: no mode at all, a mode in the wrong case, a wrong name for the key option, and an
  // unknown mode that comes with a restart command.
  const std::vector<Case> cases = {
      {{"RegistryKey=3.5"}, false},
      {{"RegistryKey=3.5", "fullwizard"}, false},
      {{"Key=3.5", "FullWizard"}, false},
      {{"RegistryKey=3.5", "Setup", "Restart=" + (folder / "tamrel").string()}, true},
  };
  for (const Case& c : cases) {
    // A record left by an earlier case would pass for a restart in this one.
    fs::remove(record);
    const Outcome run = RunConfig(c.arguments, {"ARGV_RECORD=" + record.string()});
    EXPECT_EQ(run.status, 255) << c.arguments[0];
    EXPECT_EQ(run.out, "tmConfig: result -1\n");
    EXPECT_EQ(run.err.find("MessageBox"), std::string::npos) << run.err;
    if (c.restarts) {
      // Started without waiting: the record comes when the program has run.
      EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return fs::exists(record); }, 20000));
      EXPECT_EQ(tamrel::testing::ReadFile(record), std::string(1, '\0'));  // no arguments
    } else {
      EXPECT_FALSE(fs::exists(record));
    }
  }
  // None of the four runs may have created the product key, not even the ones whose key option was
  // well formed.
  EXPECT_EQ(ProductTree(), "<none>");
}

TEST(ConfigProgram, DiagnosticLeavesTheMediaSourcesAsTheyAre) {
  StoreConfiguration();
  // Taken after both sources are stored, so that losing or rewriting either one shows in the
  // comparison.
  const std::string before = ProductTree();
  const Outcome run = RunConfig({"RegistryKey=3.5", "Diagnostic"}, {"TAMREL_TEST_VIDEO_DEVICES=USB Camera"});
  EXPECT_EQ(run.status, StatusOf(kExitDiagnostic));
  EXPECT_EQ(run.out, "tmConfig: result 0x7001\n");
  EXPECT_EQ(ProductTree(), before);
}

TEST(ConfigProgram, AnUnusableKeyIsReportedAndKept) {
  StoreConfiguration();
  // One version on each side of a mismatch is not assumed here; both strings simply have to be
  // refused. The second pass overwrites the value the first one wrote, and the stored sources stay
  // in place between them.
  for (const std::string version : {"2.00", "1.0"}) {
    platform::HKEY key = nullptr;
    ASSERT_EQ(platform::RegOpenKey(platform::HKEY_LOCAL_MACHINE, kInstanceKey, platform::KEY_ALL_ACCESS, &key), 0);
    // The size counts the terminating null, as REG_SZ data does: 5 bytes for "2.00".
    platform::RegSetValue(key, "swVersion", platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(version.c_str()),
                          static_cast<platform::DWORD>(version.size() + 1));
    platform::RegCloseKey(key);
    // Read after the version was changed, so the comparison also proves that the program did not
    // correct the version itself.
    const std::string before = ProductTree();
    const Outcome run = RunConfig({"RegistryKey=3.5", "FullWizard"}, {"TAMREL_TEST_VIDEO_DEVICES=USB Camera"});
    EXPECT_EQ(run.status, StatusOf(kExitRegistryFault)) << version;
    EXPECT_EQ(run.out, "tmConfig: result 0x1001\n");
    EXPECT_NE(run.err.find("Registry version mismatch."), std::string::npos) << run.err;
    EXPECT_EQ(ProductTree(), before);
  }
}

TEST(ConfigProgram, SingleCameraWithoutDevicesSavesTheScreenAlone) {
  // The empty device variable cannot hide real hardware, so the test is skipped where /dev has a
  // name beginning with "video", such as video0, or where there is no /dev to look in.
  if (!fs::exists("/dev") || std::any_of(fs::directory_iterator("/dev"), fs::directory_iterator(), [](const fs::directory_entry& e) {
        return e.path().filename().string().rfind("video", 0) == 0;
      })) {
    GTEST_SKIP() << "this machine has video devices";
  }
  StoreConfiguration();
  // The second source must exist beforehand, or its absence after the run would prove nothing.
  ASSERT_NE(Text(std::string(kInstanceKey) + "\\MediaSource2", "CaptureDevice"), "<none>");
  const Outcome run = RunConfig({"RegistryKey=3.5", "SingleCamera"}, {"TAMREL_TEST_VIDEO_DEVICES="});
  EXPECT_EQ(run.status, StatusOf(kExitFinished));
  EXPECT_EQ(run.out, "tmConfig: result 0x1004\n");
  EXPECT_EQ(Text(std::string(kInstanceKey) + "\\MediaSource1", "CaptureDevice"), "12. Screen Capture Device");
  EXPECT_EQ(Text(std::string(kInstanceKey) + "\\MediaSource2", "CaptureDevice"), "<none>");
}

TEST(ConfigProgram, ExitCodesArePrintedInFull) {
  // Negative codes print in decimal, the others in hexadecimal.
  EXPECT_EQ(CConfigApp::FormatExitCode(-1), "-1");
  EXPECT_EQ(CConfigApp::FormatExitCode(0x1006), "0x1006");
}

}  // namespace

// The start-up decisions of tamrel: command lines and the version text, the single-instance
// claim, and the media-source check with a fake wizard and a reconfigured tree.
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "console/app/StartupGate.h"
#include "console/app/tests/ConsoleTestStore.h"
#include "platform/bus/Bus.h"
#include "platform/registry/Registry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/tests/UiTestSupport.h"

namespace {

namespace fs = std::filesystem;
using consoletest::kRoot;

// Each expected string is spelled out whole, because other programs parse these command lines: a
// changed space, quote or switch has to fail here.
TEST(StartupTextsTest, CommandLinesAndVersionAreWrittenAsTheSuiteReadsThem) {
  EXPECT_EQ(FullWizardCommandLine("/opt/tamrel", "1"), "/opt/tamrel/programs/tmConfig RegistryKey=1 FullWizard");
  // A space in the folder puts quotes around the program path alone; the arguments stay outside
  // them.
  EXPECT_EQ(FullWizardCommandLine("/opt/my tamrel", "1"), "\"/opt/my tamrel/programs/tmConfig\" RegistryKey=1 FullWizard");
  // Instance 1 becomes 1_tmp, so the wizard writes to a side key, the kind the gate tests below
  // merge. The Restart argument is quoted even though its path has no space.
  EXPECT_EQ(ReconfigureCommandLine("/opt/tamrel", "1"),
            "/opt/tamrel/programs/tmConfig RegistryKey=1_tmp FullWizardAdvanced \"Restart=/opt/tamrel/programs/tamrel\"");
  EXPECT_EQ(SourceSetupCommandLine("/opt/tamrel", false), "/opt/tamrel/programs/srcsetup");
  EXPECT_EQ(SourceSetupCommandLine("/opt/tamrel", true), "/opt/tamrel/programs/srcsetup -restart");

  FileVersionStrings version;
  // The same struct is read twice. The second language block does not exist, so the empty check at
  // the end also shows that a failed read clears what the first one filled in.
  ReadVersionInfo(version, "040904b0");
  EXPECT_FALSE(version.productVersion.empty());
  // With no extra text there is no trailing space either; "beta 2" is joined on with a single one.
  EXPECT_EQ(BuildVersionText(version, ""), version.productVersion + " " + version.specialBuild);
  EXPECT_EQ(BuildVersionText(version, "beta 2"), version.productVersion + " " + version.specialBuild + " beta 2");
  ReadVersionInfo(version, "040704b0");
  EXPECT_TRUE(version.productVersion.empty());

  // The key name is matched without regard to case and may carry a number; "Media" alone is too
  // short to match.
  EXPECT_TRUE(HasMediaSourceKey({"Manager", "mediaSOURCE3"}));
  EXPECT_FALSE(HasMediaSourceKey({"Manager", "Media"}));
}

TEST(InstanceClaimTest, FindsTheRunningCopyOrAFreedMutex) {
  RegisterSuiteMessages(SuiteProgram::Tamrel);
  {
    // This claim stays in scope for the whole block, so the mutex is taken for both later copies.
    // A claim belongs to its object: another one in the same process is refused like a second
    // program, and no child process is needed.
    InstanceClaim claim;
    EXPECT_EQ(claim.Claim(2, 10), InstanceClaim::Result::First);
    // A second copy finds the first one's window by its answer to FINDOTHER.
    const platform::HWND first = platform::CreateWindow(
        "TamrelMain", "Tamrel",
        [](platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
          // Returning the message's own number is what marks this window as Tamrel's; the number
          // exists only once the suite messages are registered, hence the call at the top.
          return m == WM_TAMREL_FINDOTHER.Get() ? m : platform::DefWindowProc(h, m, w, l);
        },
        0);
    InstanceClaim second;
    EXPECT_EQ(second.Claim(2, 10), InstanceClaim::Result::OtherFound);
    EXPECT_EQ(second.OtherWindow(), first);
    // The window has to go before the third claim, which would otherwise find it just as the
    // second did.
    platform::DestroyWindow(first);
    // Nobody answers (the wizard holds the mutex).
    InstanceClaim third;
    EXPECT_EQ(third.Claim(2, 10), InstanceClaim::Result::OtherNotFound);
  }
  // A holder that ends while the copy looks (the wizard starting tamrel as it ends): the copy
  // starts.
  auto holder = std::make_unique<platform::NamedMutex>();
  // Held through a pointer so that the thread below can let go of the mutex by destroying it.
  ASSERT_EQ(holder->Create(kTamrelInstanceMutex), platform::ERROR_SUCCESS);
  std::thread ender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.reset();
  });
  InstanceClaim late;
  // Either order gives First: the mutex is freed while Claim looks, or was free already if this
  // thread was slow. The check must not return early, since destroying an unjoined thread ends the
  // process.
  EXPECT_EQ(late.Claim(50, 20), InstanceClaim::Result::First);
  ender.join();
}

// Gives each test an emptied registry root, an install folder whose wizard is a fake that logs its
// command line, and a gate that already holds the single-instance claim, as it would in a running
// start.
class MediaSourceGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::uitest::Qt();
    platform::SetResourceProgram("tamrel");
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kRoot.c_str());
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, (kRoot + "_tmp").c_str());
    install = tamrel::testing::MakeTempDir("install");
    fs::create_directories(install / "programs");
    fs::create_symlink(tamrel::testing::BinaryDir() / "fakes" / "fake_tmConfig", install / "programs" / "tmConfig");
    log = install / "wizard.log";
    ::setenv("FAKE_TMCONFIG_LOG", log.c_str(), 1);
    ::unsetenv("FAKE_TMCONFIG_WRITE");
    Set(kRoot, "Installed Dir", install.string());
    // What the installer leaves: the root has subkeys but no media source yet.
    Set(kRoot + "\\Manager", "Setup", "");
    ASSERT_TRUE(store.OpenRoot(kRoot.c_str(), platform::KEY_READ | platform::KEY_WRITE));
    // Records every box and answers it: a yes/no question gets the test's answer, anything else
    // OK. The hook captures the fixture, so TearDown has to remove it before the fixture goes.
    platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return r.flags & platform::MB_YESNO ? answer : platform::IDOK;
    });
    gate.installDir = install.string();
    gate.instance = "1";
    gate.productKey = kRoot;
    gate.networkDevice = "Network Video Device";
    // The gate works on the fixture's own claim, so a test can see afterwards whether the mutex
    // was taken back.
    gate.claim = &claim;
    gate.waitStepMs = 100;
    gate.probeGapMs = 20;
    ASSERT_EQ(claim.Claim(1, 10), InstanceClaim::Result::First);
  }
  void TearDown() override { platform::SetMessageBoxHook(nullptr); }

  // Creates the key if needed and writes through a handle of its own, not the store. The size
  // counts the terminating null, so an empty text is stored as one byte.
  static void Set(const std::string& path, const char* name, const std::string& text) {
    platform::HKEY key = nullptr;
    platform::RegCreateKey(platform::HKEY_LOCAL_MACHINE, path.c_str(), 0, platform::KEY_ALL_ACCESS, &key, nullptr);
    platform::RegSetValue(key, name, platform::REG_SZ, reinterpret_cast<const platform::BYTE*>(text.c_str()),
                          static_cast<platform::DWORD>(text.size() + 1));
    platform::RegCloseKey(key);
  }

  // A log that was never written reads as empty, which is how a test sees that no wizard ran.
  std::string WizardLog() const { return fs::exists(log) ? tamrel::testing::ReadFile(log) : ""; }

  fs::path install, log;
  CRegKeyTree store;
  InstanceClaim claim;
  MediaSourceGate gate;
  std::vector<std::string> boxes;
  int answer = platform::IDNO;  // to a question
};

TEST_F(MediaSourceGateTest, AFreshInstallationRunsTheWizardWithoutTheMutexAndStartsOnItsTree) {
  EXPECT_EQ(gate.Run(store), MediaSourceGate::Outcome::Start);
  // The wizard could take the single-instance mutex: it ran and wrote the screen source.
  EXPECT_EQ(WizardLog(), "RegistryKey=1 FullWizard\n");
  EXPECT_EQ(store.GetStringDefault("MediaSource1", "CaptureDevice", ""), "12. Screen Capture Device");
  // No set-up program of the network cameras is installed: nothing is asked about them.
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(claim.Held());
  InstanceClaim other;
  EXPECT_NE(other.Claim(1, 10), InstanceClaim::Result::First) << "the claim is this process's again";
}

TEST_F(MediaSourceGateTest, TheNetworkCamerasAreOfferedWhereTheirSetUpProgramIsAndItsFailureEndsNothing) {
  const fs::path setup = install / "programs" / "srcsetup";
  const fs::path record = install / "srcsetup.argv";
  // A copy, not a link like the wizard's: the loop changes its permissions, and through a link
  // that would alter the source tree's script.
  fs::copy_file(tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh", setup);
  ::setenv("ARGV_RECORD", record.c_str(), 1);
  struct Case {
    int answer;
    bool runnable;
    bool ran;
    std::vector<std::string> boxes;
  };
  const std::string question = "Do you want to set up network cameras at this time?";
  const std::vector<Case> cases = {
      {platform::IDNO, true, false, {question}},
      {platform::IDYES, true, true, {question}},
      {platform::IDYES, false, false, {question, "Unable to configure Tamrel.  Please contact Technical Support."}},
  };
  for (const Case& c : cases) {
    // The previous round's wizard left a source here; without it every round starts as a fresh
    // installation again.
    platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, (kRoot + "\\MediaSource1").c_str());
    // The second round writes this record and the third expects none, so a leftover would look
    // like a run.
    fs::remove(record);
    // Without an execute bit the program cannot be started, not even by root.
    fs::permissions(setup, c.runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    boxes.clear();
    answer = c.answer;
    EXPECT_EQ(gate.Run(store), MediaSourceGate::Outcome::Start) << c.answer << c.runnable;
    EXPECT_EQ(boxes, c.boxes);
    // Nothing waits here, so the script must have finished by the time Run returns.
    EXPECT_EQ(fs::exists(record), c.ran);
  }
  ::unsetenv("ARGV_RECORD");
}

// Stop means the wizard ran but left no source; Failed means it could not run or there was no root
// to start from. SetUp unsets the variable, so the 0 does not reach other tests.
TEST_F(MediaSourceGateTest, AWizardThatCreatesNoSourceOrCannotRunEndsTheStart) {
  ::setenv("FAKE_TMCONFIG_WRITE", "0", 1);
  EXPECT_EQ(gate.Run(store), MediaSourceGate::Outcome::Stop);
  // A wizard that cannot run is a failure of the start.
  fs::remove(install / "programs" / "tmConfig");
  boxes.clear();
  EXPECT_EQ(gate.Run(store), MediaSourceGate::Outcome::Failed);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Unable to configure Tamrel.  Please contact Technical Support.");
  // No root at all: nothing to start.
  platform::RegDeleteTree(platform::HKEY_LOCAL_MACHINE, kRoot.c_str());
  CRegKeyTree none;
  // The result is ignored on purpose: the open finds no key, and Run has to cope with a tree that
  // has no root.
  none.OpenRoot(kRoot.c_str(), platform::KEY_READ);
  EXPECT_EQ(gate.Run(none), MediaSourceGate::Outcome::Failed);
}

TEST_F(MediaSourceGateTest, ASideKeyIsTakenOverAndABadOneIsReportedAndKept) {
  Set(kRoot + "\\MediaSource1", "CaptureDevice", "12. Screen Capture Device");
  Set(kRoot + "_tmp\\MediaSource1", "CaptureDevice", "21. DirectShow Device:Cam");
  EXPECT_EQ(gate.Run(store), MediaSourceGate::Outcome::Start);
  // The gate keeps what its last Run found and did in these two members.
  EXPECT_TRUE(gate.sideKeyFound);
  EXPECT_EQ(gate.merge, MergeResult::Merged);
  EXPECT_EQ(WizardLog(), "") << "no wizard for a configured installation";
  // Another description: the old source goes, the new one takes the next free number.
  EXPECT_EQ(store.GetStringDefault("MediaSource1", "CaptureDevice", ""), "");
  EXPECT_EQ(store.GetStringDefault("MediaSource2", "CaptureDevice", ""), "21. DirectShow Device:Cam");
  EXPECT_TRUE(boxes.empty());

  // A current source the merge cannot read: the user is told, each start, and the side key stays.
  Set(kRoot + "\\MediaSource1", "CaptureDevice", ". broken");
  // Written once for two starts: the second can report BadCurrent again only if the first left the
  // side key in place.
  Set(kRoot + "_tmp\\MediaSource1", "CaptureDevice", "21. DirectShow Device:Cam");
  for (int start = 0; start < 2; ++start) {
    EXPECT_EQ(gate.Run(store), MediaSourceGate::Outcome::Start);
    EXPECT_EQ(gate.merge, MergeResult::BadCurrent);
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("could not be taken over"), std::string::npos) << boxes[0];
}

}  // namespace

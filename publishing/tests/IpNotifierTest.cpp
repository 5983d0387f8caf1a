// Start and stop of the IP notifier, with the recording stand-in of a sibling program
// (tests/fakes/record_argv.sh) as "programs/ipnotify".

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "publishing/IpNotifier.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::MakeTempDir;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;

class FakeHost : public IIpNotifierHost {
 public:
  std::string InstallFolder() const override { return install.string(); }
  platform::HWND MainWindowHandle() const override { return 0x1a2b; }
  std::string ReadDynamicHost() const override { return dynamicHost; }
  bool WriteDynamicHost(const char* value) override {
    if (!writable) return false;
    dynamicHost = value;
    return true;
  }
  void ReportStartFailure(const std::string& text, const std::string& caption) override {
    failures.push_back(caption + ": " + text);
  }

  fs::path install = MakeTempDir("ipn");
  std::string dynamicHost;
  bool writable = true;
  std::vector<std::string> failures;
};

class IpNotifierTest : public ::testing::Test {
 protected:
  void InstallNotifier() {
    fs::create_directories(m_host.install / "programs");
    fs::copy_file(tamrel::testing::SourceDir() / "tests/fakes/record_argv.sh", m_host.install / "programs/ipnotify");
    setenv("ARGV_RECORD", m_record.c_str(), 1);
  }
  FakeHost m_host;
  fs::path m_record = MakeTempDir("ipnrec") / "argv";
  IpNotifierState m_state;
};

TEST_F(IpNotifierTest, StartedWithTheMainWindowOnAFreshInstallation) {
  InstallNotifier();
  ASSERT_TRUE(StartDynamicDns(m_host, m_state, true));
  EXPECT_TRUE(m_state.autoUpdate);
  EXPECT_EQ(m_host.dynamicHost, "1");
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_record); }, 30000));
  EXPECT_EQ(ReadFile(m_record), std::string("CP:0x00001a2b") + '\0');
  EXPECT_TRUE(m_host.failures.empty());
}

TEST_F(IpNotifierTest, WhatRunsAndWhatIsLeftAlone) {
  InstallNotifier();
  // Auto-update off and nothing known: nothing starts.
  m_host.dynamicHost = "0";
  m_state.autoUpdate = false;
  EXPECT_TRUE(RunIpNotifier(m_host, m_state, false));
  // A known notifier is left running, forced or not.
  m_state.autoUpdate = true;
  m_state.notifier = 77;
  EXPECT_TRUE(RunIpNotifier(m_host, m_state, false));
  EXPECT_TRUE(RunIpNotifier(m_host, m_state, true));
  EXPECT_EQ(m_state.notifier, 77u);
  EXPECT_FALSE(fs::exists(m_record));
  // Switched off: the known notifier is asked to quit and forgotten.
  m_state.autoUpdate = false;
  EXPECT_TRUE(RunIpNotifier(m_host, m_state, false));
  EXPECT_EQ(m_state.notifier, 0u);
  EXPECT_FALSE(fs::exists(m_record));
  EXPECT_EQ(IpNotifierCommand("/opt/t", 0xdeadbeef), (std::vector<std::string>{"/opt/t/programs/ipnotify", "CP:0xdeadbeef"}));
}

TEST_F(IpNotifierTest, FailuresStartNothing) {
  // No program: the failure is reported, false returned, and the updates are off, as the
  // setting then says, whether the installation is fresh or not.
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh);
    m_host.failures.clear();
    m_host.dynamicHost = fresh ? "" : "1";
    EXPECT_FALSE(StartDynamicDns(m_host, m_state, fresh));
    EXPECT_EQ(m_host.failures, (std::vector<std::string>{"Tamrel Error: Unable to start Dynamic DNS"}));
    EXPECT_FALSE(m_state.autoUpdate);
    EXPECT_EQ(m_host.dynamicHost, "0");
  }
  // A fresh installation whose setting cannot be written starts nothing.
  InstallNotifier();
  m_host.writable = false;
  m_host.dynamicHost = "";
  EXPECT_FALSE(StartDynamicDns(m_host, m_state, true));
  EXPECT_FALSE(fs::exists(m_record));
}

}  // namespace

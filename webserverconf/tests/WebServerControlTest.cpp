/*
 * Tests the supervisor that starts, signals, watches and stops the web server process and keeps a
 * firewall port mapping in step with it. A shell script plays the server and leaves its traces as
 * files in a temporary folder, while a fake firewall records the mapping requests. The process
 * runs on its own, so the tests wait for its pid file before they signal it and poll CheckRunning
 * to learn of its end. Files placed in the folder beforehand make the script refuse a
 * configuration, write no pid file or ignore the shutdown signal.
 */
#include "webserverconf/WebServerControl.h"

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "FakeFirewall.h"
#include "TestSupport.h"
#include "webserverconf/FirewallPortMap.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WaitUntil;
using tamrel::testing::WriteFile;

// Gives each test its own folder, fake firewall and port map. m_firewall is built from m_state and
// so has to be declared after it; controls made in the tests hold on to m_firewall and end before
// the fixture does.
class WebServerControl : public ::testing::Test {
 protected:
  WebServerControl() {
    m_dir = tamrel::testing::MakeTempDir("ws");
    fs::create_directories(m_dir / "root");
    m_connection = m_state->Add();
  }

  // The script gets the pid file's path and the test's folder as its arguments. Another program
  // can be named to make the start itself fail.
  WebServerSettings Settings(const std::string& program = "/bin/sh") const {
    WebServerSettings s;
    s.serverArgv = {program, (tamrel::testing::SourceDir() / "webserverconf/tests/data/fake_tws.sh").string(),
                    PidFile().string(), m_dir.string()};
    s.serverRoot = (m_dir / "root").string();
    s.pidFile = PidFile().string();
    s.computerName = "cam-pc";
    s.stopWaitMs = 500;
    return s;
  }

  fs::path PidFile() const { return m_dir / "server.pid"; }
  // The signals the script noted, one name per line in order of arrival, or an empty string when
  // it has noted none.
  std::string Signals() const { return fs::exists(m_dir / "signals") ? ReadFile(m_dir / "signals") : ""; }
  // Compares the whole content with the pid and its line end, so a file that is half written or
  // left by another process does not count. Tests need this before SignalWebServer, which answers
  // NoPidFile until the file is right.
  bool PidFileWritten(const CWebServerControl& c) const {
    return WaitUntil([&] { return fs::exists(PidFile()) && ReadFile(PidFile()) == std::to_string(c.ServerPid()) + "\n"; },
                     20000);
  }

  fs::path m_dir;
  std::shared_ptr<FakeFirewallState> m_state = std::make_shared<FakeFirewallState>();
  std::shared_ptr<FakeConnection> m_connection;
  CFirewallPortMap m_firewall{std::make_unique<FakeFirewallBackend>(m_state)};
};

// The true passed to SignalWebServer asks for a restart, which reaches the script as USR1; false
// asks for a shutdown.
TEST_F(WebServerControl, StartRestartAndStopKeepTheMappingInStep) {
  CWebServerControl control(Settings(), m_firewall);
  control.SetCurrentPort(8081);
  ASSERT_TRUE(control.StartWebServer());
  EXPECT_TRUE(control.Running());
  ASSERT_TRUE(PidFileWritten(control));
  EXPECT_EQ(ReadFile(m_dir / "cwd"), (m_dir / "root").string() + "\n");  // runs in the server root
  ASSERT_TRUE(control.MappingAdded());
  ASSERT_EQ(m_connection->requests.size(), 1u);
  EXPECT_EQ(m_connection->requests[0].name, "Tamrel Web Server on port 8081 (HTTP)");
  EXPECT_EQ(m_connection->requests[0].externalPort, 8081);

  // A restart checks the configuration, renews the mapping (now for a new port) and keeps the process.
  const pid_t pid = control.ServerPid();
  control.SetCurrentPort(8082);
  ASSERT_EQ(control.SignalWebServer(true).result, WebServerSignal::Signalled);
  // The signal is handled in the other process some time after the call returns, so its trace has
  // to be waited for.
  EXPECT_TRUE(WaitUntil([&] { return Signals() == "USR1\n"; }, 20000));
  EXPECT_EQ(ReadFile(m_dir / "checks"), "check\n");
  EXPECT_EQ(control.ServerPid(), pid);
  EXPECT_EQ(m_connection->requests.size(), 2u);
  EXPECT_EQ(m_connection->requests[1].externalPort, 8082);
  // Two requests were made but one mapping is live: the one for port 8081 was taken back when 8082
  // was opened.
  EXPECT_EQ(m_connection->Live(), 1);

  control.StopWebServer(true);
  EXPECT_FALSE(control.Running());
  EXPECT_FALSE(control.HasProcess());
  EXPECT_FALSE(control.MappingAdded());
  EXPECT_EQ(m_connection->Live(), 0);
  EXPECT_FALSE(fs::exists(PidFile()));
  // Signal 0 only asks whether the pid exists. An ended process that nobody has waited for still
  // has its pid, so the failure shows that the stop also collected it.
  EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
}

// The check comes before the signal and before the mapping is renewed, so a refused configuration
// leaves the running server and its open port untouched.
TEST_F(WebServerControl, ARejectedConfigurationIsReportedAndTheServerKept) {
  CWebServerControl control(Settings(), m_firewall);
  control.SetCurrentPort(8081);
  ASSERT_TRUE(control.StartWebServer());
  ASSERT_TRUE(PidFileWritten(control));
  // The script's configuration check fails while this file exists and prints its text, which has
  // to come back in the result's messages.
  WriteFile(m_dir / "reject", "Invalid command 'Bogus'\n");
  const WebServerSignalResult r = control.SignalWebServer(true);
  EXPECT_EQ(r.result, WebServerSignal::Rejected);
  EXPECT_EQ(r.messages, "Invalid command 'Bogus'\n");
  EXPECT_EQ(Signals(), "");
  control.CheckRunning();
  EXPECT_TRUE(control.Running());
  EXPECT_TRUE(control.MappingAdded());
  EXPECT_EQ(m_connection->requests.size(), 1u);
}

// The pid file is looked at before anything else: neither a configuration check nor a signal may
// happen without it, and the mapping made at the start stays.
TEST_F(WebServerControl, NothingIsSentBeforeTheServerWroteItsPidFile) {
  WriteFile(m_dir / "no-pidfile", "");
  CWebServerControl control(Settings(), m_firewall);
  ASSERT_TRUE(control.StartWebServer());
  // With no pid file to wait for, the note of the working directory shows that the script is
  // running.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_dir / "cwd"); }, 20000));
  // Not even a pid file naming another process will do.
  WriteFile(PidFile(), "1\n");
  EXPECT_EQ(control.SignalWebServer(true).result, WebServerSignal::NoPidFile);
  EXPECT_EQ(control.SignalWebServer(false).result, WebServerSignal::NoPidFile);
  EXPECT_FALSE(fs::exists(m_dir / "checks"));
  EXPECT_EQ(Signals(), "");
  EXPECT_TRUE(control.MappingAdded());
}

// StopWebServer has to fall back to a kill when the shutdown signal has no effect, and return only
// after the process is gone.
TEST_F(WebServerControl, AServerThatIgnoresTheShutdownIsKilledAndReaped) {
  WriteFile(m_dir / "ignore-term", "");
  CWebServerControl control(Settings(), m_firewall);
  ASSERT_TRUE(control.StartWebServer());
  ASSERT_TRUE(PidFileWritten(control));
  const pid_t pid = control.ServerPid();
  control.StopWebServer(true);
  // The script notes the signal although it does not end on it, which proves that the polite way
  // was tried first.
  EXPECT_EQ(Signals(), "TERM\n");
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_FALSE(fs::exists(PidFile()));  // the killed server left it; the stop removes it

  // Started again at once: a new process, not the one that was stopped.
  ASSERT_TRUE(control.StartWebServer());
  EXPECT_NE(control.ServerPid(), pid);
  EXPECT_TRUE(control.Running());
}

TEST_F(WebServerControl, AServerThatEndsByItselfClosesItsPort) {
  CWebServerControl control(Settings(), m_firewall);
  ASSERT_TRUE(control.StartWebServer());
  ASSERT_TRUE(PidFileWritten(control));
  ASSERT_EQ(control.SignalWebServer(false).result, WebServerSignal::Signalled);
  // A shutdown request closes the port at once, without waiting for the process to end.
  EXPECT_FALSE(control.MappingAdded());
  // CheckRunning is what notices the end, so it has to be called in the loop; Running would not
  // change by waiting alone.
  ASSERT_TRUE(WaitUntil([&] { control.CheckRunning(); return !control.Running(); }, 20000));
  EXPECT_FALSE(control.HasProcess());
  EXPECT_EQ(m_connection->Live(), 0);
  EXPECT_EQ(control.SignalWebServer(true).result, WebServerSignal::NotRunning);

  // Dies without a shutdown: the mapping goes with it at the next check.
  ASSERT_TRUE(control.StartWebServer());
  ASSERT_TRUE(PidFileWritten(control));
  // The restarted server got a mapping of its own, which the kill below must not leave behind.
  ASSERT_EQ(m_connection->Live(), 1);
  ::kill(control.ServerPid(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] { control.CheckRunning(); return !control.Running(); }, 20000));
  EXPECT_FALSE(control.MappingAdded());
  EXPECT_EQ(m_connection->Live(), 0);
}

// A program that cannot be run makes the start itself return false, unlike a server that starts
// and then exits, yet both ends are told as NotStarted.
TEST_F(WebServerControl, AProgramThatCannotStartLeavesNoMapping) {
  CWebServerControl control(Settings((m_dir / "no-such-program").string()), m_firewall);
  EXPECT_FALSE(control.StartWebServer());
  EXPECT_FALSE(control.Running());
  EXPECT_FALSE(control.MappingAdded());
  EXPECT_EQ(m_connection->Live(), 0);
  EXPECT_EQ(control.TakeUnaskedEnd(), WebServerEnd::NotStarted);
  control.StopWebServer(true);  // idempotent on nothing
}

TEST_F(WebServerControl, WithoutAFirewallManagerTheServerStartsAnyway) {
  // Uses the platform's own backend instead of the fake one. The test counts on it opening no
  // port, and a restart must still go through without a mapping.
  CFirewallPortMap none(platform::CreateDefaultFirewallBackend());
  CWebServerControl control(Settings(), none);
  ASSERT_TRUE(control.StartWebServer());
  EXPECT_FALSE(control.MappingAdded());
  ASSERT_TRUE(PidFileWritten(control));
  EXPECT_EQ(control.SignalWebServer(true).result, WebServerSignal::Signalled);
}

// Each end nobody asked for is told once, as what it was: a server that never wrote its pid file
// could not start (whatever its exit code), one that did has stopped, whenever it was killed; a
// shutdown the supervisor sent is no news.
TEST_F(WebServerControl, EveryUnaskedEndIsToldOnceAsWhatItWas) {
  for (const char* code : {"exit 1", "exit 0"}) {
    SCOPED_TRACE(code);
    WebServerSettings failing = Settings();
    // The shell itself starts, so StartWebServer returns true; it then exits without a pid file,
    // and only CheckRunning finds out.
    failing.serverArgv = {"/bin/sh", "-c", code};
    CWebServerControl control(failing, m_firewall);
    ASSERT_TRUE(control.StartWebServer());
    ASSERT_TRUE(WaitUntil([&] {
      control.CheckRunning();
      return !control.HasProcess();
    }, 20000));
    EXPECT_EQ(control.TakeUnaskedEnd(), WebServerEnd::NotStarted);
    // Taking the end also clears it, so a caller that polls does not report the same end twice.
    EXPECT_EQ(control.TakeUnaskedEnd(), WebServerEnd::None) << "told once";
  }
  // Runs with and without a CheckRunning between the pid file and the kill. In the second case the
  // supervisor first looks when the server is already dead, and must still tell Stopped, not
  // NotStarted.
  for (const bool looked : {true, false}) {
    SCOPED_TRACE(looked ? "seen serving" : "killed before a look");
    CWebServerControl serving(Settings(), m_firewall);
    ASSERT_TRUE(serving.StartWebServer());
    ASSERT_TRUE(PidFileWritten(serving));
    if (looked) serving.CheckRunning();
    ::kill(serving.ServerPid(), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] {
      serving.CheckRunning();
      return !serving.HasProcess();
    }, 20000));
    EXPECT_EQ(serving.TakeUnaskedEnd(), WebServerEnd::Stopped);
    EXPECT_EQ(serving.TakeUnaskedEnd(), WebServerEnd::None);
  }
  CWebServerControl asked(Settings(), m_firewall);
  ASSERT_TRUE(asked.StartWebServer());
  ASSERT_TRUE(PidFileWritten(asked));
  ASSERT_EQ(asked.SignalWebServer(false).result, WebServerSignal::Signalled);
  ASSERT_TRUE(WaitUntil([&] {
    asked.CheckRunning();
    return !asked.HasProcess();
  }, 20000));
  EXPECT_EQ(asked.TakeUnaskedEnd(), WebServerEnd::None) << "the shutdown was asked";
  // A server started again after an asked end is watched as any other.
  ASSERT_TRUE(asked.StartWebServer());
  ASSERT_TRUE(PidFileWritten(asked));
  ::kill(asked.ServerPid(), SIGKILL);
  ASSERT_TRUE(WaitUntil([&] {
    asked.CheckRunning();
    return !asked.HasProcess();
  }, 20000));
  EXPECT_EQ(asked.TakeUnaskedEnd(), WebServerEnd::Stopped);
}

}  // namespace

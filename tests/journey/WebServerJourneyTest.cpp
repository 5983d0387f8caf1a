// The suite's web server under clients that hold connections open by sending their request a
// byte at a time: the others are still served, during the hold and after it. A web server that
// ends is told to the user, once, also when it dies within its first second.
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "HoldingClients.h"
#include "Journey.h"
#include "Loopback.h"
#include "platform/bus/Bus.h"

namespace {

using tamrel::testing::HoldingClients;
using tamrel::testing::Journey;
using tamrel::testing::ScaledMs;
using tamrel::testing::WaitUntil;
using Clock = std::chrono::steady_clock;

// A GET / whose whole answer came, and how long it took.
struct TimedGet {
  int status = 0;
  long ms = 0;
};

TimedGet GetIndex(int port, int boundMs) {
  const auto start = Clock::now();
  const int status = tamrel::testing::HttpGet(port, "/", {}, boundMs).status;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  return {status, static_cast<long>(took.count())};
}

// More held connections than a server of 256 workers has.
constexpr int kHeld = 300;

TEST(WebServerJourney, ClientsThatHoldConnectionsWithSlowRequestsKeepNobodyElseWaiting) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer(kDefaultFileWorkers);
  ASSERT_NE(port, 0);
  suite.AddScreenSource();  // a configured suite: no first-start wizard
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/").status == 200; }, Journey::kWaitMs))
      << suite.Log();

  const int bound = ScaledMs(2000);
  {
    HoldingClients slow(HoldingClients::Kind::SlowHeaders, port, kHeld, 120000);
    // The hold is at its full strength once the server has taken every held connection (and
    // cut it) at least once.
    EXPECT_TRUE(WaitUntil([&] { return slow.Cuts() >= kHeld; }, ScaledMs(60000))) << slow.Cuts() << " cut";
    for (int i = 0; i < 3; ++i) {
      const TimedGet got = GetIndex(port, bound);
      EXPECT_TRUE(got.status == 200 && got.ms <= bound)
          << "while held, GET " << i << ": status " << got.status << " after " << got.ms << " ms";
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  }
  for (int i = 0; i < 2; ++i) {
    const TimedGet got = GetIndex(port, bound);
    EXPECT_TRUE(got.status == 200 && got.ms <= bound)
        << "after the hold, GET " << i << ": status " << got.status << " after " << got.ms << " ms";
  }
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

constexpr platform::WPARAM kSchedulerTimer = 306;  // the console's scheduler pass
constexpr char kStoppedBox[] =
    "Tamrel Error: The web server has stopped. The web pages are not served until it is started again.";

int StoppedBoxes(const Journey& suite) {
  int count = 0;
  for (const std::string& box : suite.Boxes()) count += box == kStoppedBox ? 1 : 0;
  return count;
}

// The web server ends as it did in the field: its supervisor, or the server's own main process
// (tws, which became Apache), is killed. Nothing starts it again; the user is told once (by the
// supervisor of a killed server, by the console of a killed supervisor).
TEST(WebServerJourney, AWebServerThatEndsIsToldOnceAndNotStartedAgain) {
  struct Case {
    const char* killed;
  };
  for (const Case c : {Case{"QuorvexServer"}, Case{"apache2"}}) {
    SCOPED_TRACE(c.killed);
    Journey suite;
    ASSERT_TRUE(suite.Install()) << suite.Error();
    const int port = suite.UseWebServer();
    ASSERT_NE(port, 0);
    suite.AddScreenSource();
    ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
    ASSERT_TRUE(WaitUntil([&] { return tamrel::testing::HttpGet(port, "/").status == 200; }, Journey::kWaitMs))
        << suite.Log();
    const std::string pidFile = (suite.InstallFolder() / "logs" / "tmserver_httpd.pid").string();
    // The journeys of one test share a log.
    const int before = StoppedBoxes(suite);
    const pid_t server = std::stoi(tamrel::testing::ReadFile(pidFile));
    const pid_t killed = std::string(c.killed) == "apache2" ? server : suite.ProcessesNamed(c.killed).at(0).pid;
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    const auto at = Clock::now();
    const bool told = WaitUntil([&] { return StoppedBoxes(suite) > before; }, Journey::kWaitMs);
    std::printf("kill -9 of %s told after %lld ms\n", c.killed,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - at).count()));
    EXPECT_TRUE(told) << suite.Log();
    // Once: the looks that follow (every 5 s) find it still gone and say nothing more.
    EXPECT_FALSE(WaitUntil([&] { return StoppedBoxes(suite) > before + 1; }, ScaledMs(12000))) << suite.Log();
    EXPECT_EQ(tamrel::testing::HttpGet(port, "/", {}, 2000).status, 0) << "started again";
    EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
    EXPECT_EQ(StoppedBoxes(suite), before + 1) << "the quit told it again";
    for (const std::string& box : suite.Boxes()) EXPECT_EQ(box.find("could not be started"), std::string::npos) << box;
  }
}

// A server that dies within its first second, before its supervisor (which looks every second)
// saw it serve, though the console's look caught it alive: the supervisor says it could not be
// started, and that is all the user is told. The supervisor is held (SIGSTOP) from the server's
// start until it is killed, so that its look cannot come first as it may by chance.
TEST(WebServerJourney, AWebServerThatDiesInItsFirstSecondIsToldOnce) {
  Journey suite;
  ASSERT_TRUE(suite.Install()) << suite.Error();
  const int port = suite.UseWebServer();
  ASSERT_NE(port, 0);
  suite.AddScreenSource();
  ASSERT_TRUE(suite.StartTamrel()) << suite.Error();
  // The supervisor, once it has started its server: Apache's workers and tws's own check are
  // named alike, and after a wrap of the pids they may come first in /proc.
  pid_t supervisor = 0;
  ASSERT_TRUE(WaitUntil([&] {
    const auto supervisors = suite.ProcessesNamed("QuorvexServer");
    if (supervisors.empty()) return false;
    supervisor = supervisors.front().pid;
    for (const auto& process : suite.Processes()) {
      if ((process.name == "tws" || process.name == "apache2") && process.parent == supervisor) return true;
    }
    return false;
  }, Journey::kWaitMs)) << suite.Log();
  ASSERT_EQ(::kill(supervisor, SIGSTOP), 0);
  const std::string pidFile = (suite.InstallFolder() / "logs" / "tmserver_httpd.pid").string();
  pid_t server = 0;
  const bool written = WaitUntil([&] {
    const std::string text = std::filesystem::exists(pidFile) ? tamrel::testing::ReadFile(pidFile) : std::string();
    server = text.empty() ? 0 : std::atoi(text.c_str());
    return server > 0 && ::kill(server, 0) == 0;
  }, Journey::kWaitMs);
  if (!written) ::kill(supervisor, SIGCONT);
  ASSERT_TRUE(written) << suite.Log();
  // The console's look (its scheduler pass) while the server lives, then the end.
  platform::DWORD_PTR reply = 0;
  const auto look = [&] {
    return platform::SendMessageTimeout(suite.Console(), platform::WM_TIMER, kSchedulerTimer, 0,
                                        platform::SMTO_BLOCK | platform::SMTO_ABORTIFHUNG, 10000, &reply);
  };
  EXPECT_TRUE(look());
  ::kill(server, SIGKILL);
  ASSERT_EQ(::kill(supervisor, SIGCONT), 0);

  // The journeys of one run share a log: the boxes told since the kill.
  const std::size_t earlier = suite.Log().size();
  const auto told = [&] {
    const std::string since = suite.Log().substr(earlier);
    int count = 0;
    for (const char* box : {"MessageBox \"ERROR!\": The web server could not be started.",
                            "MessageBox \"Tamrel Error\": The web server has stopped."}) {
      for (std::size_t at = since.find(box); at != std::string::npos; at = since.find(box, at + 1)) ++count;
    }
    return count;
  };
  EXPECT_TRUE(WaitUntil([&] { return told() > 0; }, Journey::kWaitMs)) << suite.Log();
  // The console's next looks, which would tell it again.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(look());
  EXPECT_FALSE(WaitUntil([&] { return told() > 1; }, ScaledMs(6000))) << suite.Log();
  EXPECT_EQ(told(), 1);
  EXPECT_TRUE(suite.Quit()) << suite.Error() << "\n" << suite.Log();
}

}  // namespace

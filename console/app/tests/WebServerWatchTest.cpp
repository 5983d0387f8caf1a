/*
 * Tests the two halves of noticing a web server supervisor that died. The watch is fed scripted
 * looks and must report a loss on the second consecutive look that finds nothing alive or serving.
 * The pid file helpers are run against a real forked child, through its running, zombie and reaped
 * stages.
 */
#include "console/app/WebServerWatch.h"

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using tamrel::testing::MakeTempDir;
using tamrel::testing::WriteFile;

TEST(WebServerWatch, ASupervisorGoneWithoutItsWordIsToldOnceNothingServes) {
  // The first three fields are the arguments of one call, in order; `told` is the answer expected
  // from it.
  struct Look {
    bool unended, alive, serving;
    bool told;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  // The caller forgets the supervisor once told: the looks after that have none unended.
  const Case cases[] = {
      {"killed: told at the second look, once",
       {{true, true, true, false}, {true, false, false, false}, {true, false, false, true}, {false, false, false, false}}},
      {"its word came between the looks", {{true, true, true, false}, {true, false, false, false}, {false, false, false, false}}},
      {"killed while its server lives on: told once that ends",
       {{true, false, true, false}, {true, false, true, false}, {true, false, false, false}, {true, false, false, true}}},
      {"a look that missed it once", {{true, false, false, false}, {true, true, true, false}, {true, false, false, false}}},
      {"none announced", {{false, false, false, false}, {false, false, false, false}}},
  };
  for (const auto& c : cases) {
    // A fresh watch for each case, because its answer depends on earlier looks: in "a look that
    // missed it once" the live second look restarts the count, so the third stays silent.
    WebServerWatch watch;
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
      const Look& look = c.looks[i];
      EXPECT_EQ(watch.Look(look.unended, look.alive, look.serving), look.told) << c.what << ", look " << i;
    }
  }
  // The console's own shut-down stops the server: no word of it.
  WebServerWatch quitting;
  quitting.Stop();
  // Asked twice because a first look is silent even without Stop; only the second would tell.
  EXPECT_FALSE(quitting.Look(true, false, false));
  EXPECT_FALSE(quitting.Look(true, false, false));
}

TEST(WebServerWatch, ThePidFileNamesALiveProcessUntilItEnds) {
  const std::string pidFile = (MakeTempDir("pid") / "tmserver_httpd.pid").string();
  EXPECT_FALSE(PidFileNamesLiveProcess(pidFile)) << "no file";
  // Empty, non-numeric, zero, negative, and a number too large for a 32-bit pid.
  for (const char* text : {"", "abc\n", "0\n", "-5\n", "99999999999\n"}) {
    WriteFile(pidFile, text);
    EXPECT_FALSE(PidFileNamesLiveProcess(pidFile)) << text;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  WriteFile(pidFile, std::to_string(child) + "\n");
  EXPECT_TRUE(PidFileNamesLiveProcess(pidFile));
  // Just started: younger than a server whose end this watch tells.
  const long age = PidFileProcessAgeMs(pidFile);
  EXPECT_GE(age, 0);
  EXPECT_LT(age, 2000);
  WriteFile(pidFile, "1\n");
  EXPECT_GT(PidFileProcessAgeMs(pidFile), age) << "the first process started before the test";
  WriteFile(pidFile, std::to_string(child) + "\n");
  ::kill(child, SIGKILL);
  // Ended but not yet reaped, as a killed server is until its supervisor's next look.
  siginfo_t info{};
  // WEXITED waits until the kill has taken effect, and WNOWAIT leaves the child a zombie, so its
  // pid still exists for the checks below.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(PidFileNamesLiveProcess(pidFile)) << "a zombie serves nothing";
  EXPECT_EQ(PidFileProcessAgeMs(pidFile), -1);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(PidFileNamesLiveProcess(pidFile));
}

}  // namespace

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

TEST(WebServerWatch, AServerThatServedAndEndsIsToldOnceUnlessItsSupervisorSaidItEnded) {
  // How long the server had lived at a look: settled, or younger than that; -1 gone.
  constexpr long kUp = WebServerWatch::kSettledMs + 60000;
  constexpr long kYoung = WebServerWatch::kSettledMs / 4;
  constexpr long kGone = -1;
  struct Look {
    long servingMs;
    bool supervisorKnown;
    bool told;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  const Case cases[] = {
      {"killed: told at the second look without it, once",
       {{kUp, true, false}, {kGone, true, false}, {kGone, true, true}, {kGone, true, false}, {kGone, true, false}}},
      {"a restart that one look catches without its pid file", {{kUp, true, false}, {kGone, true, false}, {kUp, true, false}}},
      {"never served: nothing to tell", {{kGone, true, false}, {kGone, true, false}, {kGone, false, false}}},
      {"stopped as asked: the supervisor said it ended", {{kUp, true, false}, {kGone, false, false}, {kGone, false, false}}},
      {"said it ended between the looks", {{kUp, true, false}, {kGone, true, false}, {kGone, false, false}}},
      {"started again and killed again: told again",
       {{kUp, true, false}, {kGone, true, false}, {kGone, true, true}, {kUp, true, false}, {kGone, true, false},
        {kGone, true, true}}},
      // Its supervisor tells of that one: "The web server could not be started."
      {"ended within its first second: not told here",
       {{kYoung, true, false}, {kGone, true, false}, {kGone, true, false}, {kGone, true, false}}},
      {"young at one look, settled at the next, then killed: told",
       {{kYoung, true, false}, {kUp, true, false}, {kGone, true, false}, {kGone, true, true}}},
  };
  for (const auto& c : cases) {
    WebServerWatch watch;
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
      const Look& look = c.looks[i];
      EXPECT_EQ(watch.Look(look.servingMs, look.supervisorKnown), look.told) << c.what << ", look " << i;
    }
  }
  // The console's own shut-down stops the server: no word of it.
  WebServerWatch quitting;
  quitting.Look(kUp, true);
  quitting.Stop();
  EXPECT_FALSE(quitting.Look(kGone, true));
  EXPECT_FALSE(quitting.Look(kGone, true));
}

TEST(WebServerWatch, ThePidFileNamesALiveProcessUntilItEnds) {
  const std::string pidFile = (MakeTempDir("pid") / "tmserver_httpd.pid").string();
  EXPECT_FALSE(PidFileNamesLiveProcess(pidFile)) << "no file";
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
  EXPECT_LT(age, WebServerWatch::kSettledMs);
  WriteFile(pidFile, "1\n");
  EXPECT_GT(PidFileProcessAgeMs(pidFile), age) << "the first process started before the test";
  WriteFile(pidFile, std::to_string(child) + "\n");
  ::kill(child, SIGKILL);
  // Ended but not yet reaped, as a killed server is until its supervisor's next look.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(PidFileNamesLiveProcess(pidFile)) << "a zombie serves nothing";
  EXPECT_EQ(PidFileProcessAgeMs(pidFile), -1);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(PidFileNamesLiveProcess(pidFile));
}

}  // namespace

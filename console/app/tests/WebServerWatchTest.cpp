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
  struct Look {
    bool serving;
    bool supervisorKnown;
    bool told;
  };
  struct Case {
    const char* what;
    std::vector<Look> looks;
  };
  const Case cases[] = {
      {"killed: told at the second look without it, once",
       {{true, true, false}, {false, true, false}, {false, true, true}, {false, true, false}, {false, true, false}}},
      {"a restart that one look catches without its pid file", {{true, true, false}, {false, true, false}, {true, true, false}}},
      {"never served: nothing to tell", {{false, true, false}, {false, true, false}, {false, false, false}}},
      {"stopped as asked: the supervisor said it ended", {{true, true, false}, {false, false, false}, {false, false, false}}},
      {"said it ended between the looks", {{true, true, false}, {false, true, false}, {false, false, false}}},
      {"started again and killed again: told again",
       {{true, true, false}, {false, true, false}, {false, true, true}, {true, true, false}, {false, true, false},
        {false, true, true}}},
  };
  for (const auto& c : cases) {
    WebServerWatch watch;
    for (std::size_t i = 0; i < c.looks.size(); ++i) {
      const Look& look = c.looks[i];
      EXPECT_EQ(watch.Look(look.serving, look.supervisorKnown), look.told) << c.what << ", look " << i;
    }
  }
  // The console's own shut-down stops the server: no word of it.
  WebServerWatch quitting;
  quitting.Look(true, true);
  quitting.Stop();
  EXPECT_FALSE(quitting.Look(false, true));
  EXPECT_FALSE(quitting.Look(false, true));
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
  ::kill(child, SIGKILL);
  // Ended but not yet reaped, as a killed server is until its supervisor's next look.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(PidFileNamesLiveProcess(pidFile)) << "a zombie serves nothing";
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(PidFileNamesLiveProcess(pidFile));
}

}  // namespace

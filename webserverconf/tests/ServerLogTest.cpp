#include "webserverconf/ServerLog.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using tamrel::testing::ReadFile;
using tamrel::testing::WriteFile;

// 2024-03-05 14:03:09 UTC, a Tuesday.
constexpr std::time_t kTuesday = 1709647389;

class ServerLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    m_path = tamrel::testing::MakeTempDir("log") / "tmserver_httpd.log";
  }
  fs::path m_path;
};

TEST_F(ServerLog, TimesAreEnglishWhateverTheLocale) {
  // The program runs with the user's locale (Qt sets it); another desktop language must not change
  // the log. The machine may have no other locale than C.UTF-8; the format is checked all the same.
  std::setlocale(LC_ALL, "");
  EXPECT_EQ(FormatServerLogTime(kTuesday), "14:03:09 Tuesday, March 05, 2024");
  EXPECT_EQ(FormatServerLogTime(kTuesday + 86400 * 300), "14:03:09 Monday, December 30, 2024");
  std::setlocale(LC_ALL, "C");
}

TEST_F(ServerLog, StartAndTheFirstEndLineAreAppendedExactly) {
  WriteFile(m_path, "TWS Started earlier\n");
  std::time_t now = kTuesday;
  CServerLog log([&] { return now; });
  ASSERT_TRUE(log.Open(m_path.string()));
  log.WriteStarted();
  // Flushed at once: the file holds the line while the program runs.
  EXPECT_EQ(ReadFile(m_path), "TWS Started earlier\nTWS Started 14:03:09 Tuesday, March 05, 2024\n");
  now += 61;
  log.WriteEndedByQuit(static_cast<platform::WPARAM>(-1), 0);
  EXPECT_FALSE(log.IsOpen());
  // Later ends write nothing.
  log.WriteEnded("WM_CLOSE");
  log.WriteEndedByQuit(8, 9);
  EXPECT_EQ(ReadFile(m_path),
            "TWS Started earlier\n"
            "TWS Started 14:03:09 Tuesday, March 05, 2024\n"
            "TWS Ended with WM_TAMREL_QUIT: 14:04:10 Tuesday, March 05, 2024 WParam=-1 LParam=0 \n");
}

TEST_F(ServerLog, EndLinesOfTheOtherMessagesCarryNoParameters) {
  for (const char* message : {"WM_CLOSE", "WM_ENDSESSION", "WM_QUERYENDSESSION"}) {
    const fs::path path = tamrel::testing::MakeTempDir("log") / "log";
    CServerLog log([] { return kTuesday; });
    ASSERT_TRUE(log.Open(path.string()));
    log.WriteEnded(message);
    EXPECT_EQ(ReadFile(path), std::string("TWS Ended with ") + message + ": 14:03:09 Tuesday, March 05, 2024\n");
  }
}

TEST_F(ServerLog, WithoutAFileTheProgramRunsWithoutLog) {
  CServerLog log([] { return kTuesday; });
  EXPECT_FALSE(log.Open((m_path.parent_path() / "missing" / "log").string()));
  log.WriteStarted();
  log.WriteEnded("WM_CLOSE");
  EXPECT_FALSE(fs::exists(m_path.parent_path() / "missing"));
}

}  // namespace

/*
 * Checks how the bandwidth ceiling and the starting budget are read from an installation.ini, and
 * how a frame period follows from the ceiling. Each case builds a throwaway install folder, puts a
 * file or something unreadable in the file's place, and asks for both values. The common rule is
 * that bad input never fails a call: the value concerned falls back to 128. The shipped file is
 * run through the same readers, so a slip in it shows up here.
 */
#include "common/InstallationSettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
// The text begins with a zero byte, so it has to be passed with an explicit length; taken as a C
// string it would be empty.
constexpr char kGarbage[] = "\0\xff[Webcast\nBandwidth Ceiling\n=\n\xff\xfe";
using tamrel::testing::MakeTempDir;
using tamrel::testing::WriteFile;

// An install folder whose programs/installation.ini holds `text` (none: no file).
std::string InstallWith(const std::optional<std::string>& text) {
  // A new folder per call keeps the file of one case from reaching the next.
  const fs::path install = MakeTempDir("installation");
  fs::create_directories(install / "programs");
  if (text) WriteFile(install / "programs" / "installation.ini", *text);
  return install.string();
}

TEST(InstallationSettings, TheFileGivesTheCeilingAndTheStartingBudgetOrTheDefaults) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    int ceiling;
    int starting;
  };
  // Each key falls back to 128 by itself, and the starting budget is then held to the ceiling:
  // 9000 becomes 300 under a ceiling of 300, and 128 under the default one. 10000000 is the
  // largest value taken; 10000001 is not clamped to it but replaced by the default. The whole
  // value must be a number, so "1000 kbps" counts as bad, not as 1000. A repeated section is
  // ignored even if the first one was empty.
  const Case cases[] = {
      {"no file", std::nullopt, 128, 128},
      {"empty file", "", 128, 128},
      {"good", "[Webcast]\nBandwidth Ceiling=1000000\nStarting Bandwidth=20000\n", 1000000, 20000},
      {"names in any case, blanks, CRLF, a byte order mark, comments",
       "\xEF\xBB\xBF; a comment\r\n[ webcast ]\r\n  bandwidth ceiling = 4096 \r\n# another\r\nSTARTING BANDWIDTH=512\r\n",
       4096, 512},
      {"missing keys", "[Webcast]\nSomething=1\n", 128, 128},
      {"missing starting budget", "[Webcast]\nBandwidth Ceiling=5000\n", 5000, 128},
      {"starting budget above the ceiling is held to it", "[Webcast]\nBandwidth Ceiling=300\nStarting Bandwidth=9000\n",
       300, 300},
      {"starting budget above the default ceiling", "[Webcast]\nStarting Bandwidth=9000\n", 128, 128},
      {"keys of another section", "[Other]\nBandwidth Ceiling=5000\n[Webcast]\n", 128, 128},
      {"the first key of a name wins", "[Webcast]\nBandwidth Ceiling=700\nBandwidth Ceiling=900\n", 700, 128},
      {"the first section of a name wins", "[Webcast]\n[Other]\n[Webcast]\nBandwidth Ceiling=900\n", 128, 128},
      {"zero", "[Webcast]\nBandwidth Ceiling=0\nStarting Bandwidth=0\n", 128, 128},
      {"negative", "[Webcast]\nBandwidth Ceiling=-5\n", 128, 128},
      {"at the top of the range", "[Webcast]\nBandwidth Ceiling=10000000\nStarting Bandwidth=10000000\n", 10000000,
       10000000},
      {"past the top of the range", "[Webcast]\nBandwidth Ceiling=10000001\nStarting Bandwidth=10000001\n", 128, 128},
      {"past the int range", "[Webcast]\nBandwidth Ceiling=99999999999999999999\n", 128, 128},
      {"a unit after the number", "[Webcast]\nBandwidth Ceiling=1000 kbps\n", 128, 128},
      {"not a number", "[Webcast]\nBandwidth Ceiling=fast\nStarting Bandwidth=\n", 128, 128},
      {"binary garbage", std::string(kGarbage, sizeof kGarbage - 1), 128, 128},
      {"an unclosed section name", "[Webcast\nBandwidth Ceiling=2000\n", 2000, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string install = InstallWith(c.file);
    EXPECT_EQ(InstallationSettings::BandwidthCeiling(install), c.ceiling);
    EXPECT_EQ(InstallationSettings::StartingBandwidth(install), c.starting);
  }
}

TEST(InstallationSettings, AFileThatCannotBeReadGivesTheDefaults) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*make)(const fs::path& file);
    // Permission bits do not stop root from reading, so that case proves nothing when run as root
    // and is skipped.
    bool rootReadsIt = false;
  };
  // The oversized and the unreadable file both hold a valid ceiling of 2000. A result of 128
  // therefore shows that the file was refused, not that it was read and found empty.
  const Case cases[] = {
      {"a folder", [](const fs::path& file) { fs::create_directory(file); }},
      // Opened without blocking: a FIFO in the file's place is refused at once.
      {"a FIFO", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
      {"too large",
       [](const fs::path& file) { WriteFile(file, "[Webcast]\nBandwidth Ceiling=2000\n" + std::string(70000, ';')); }},
      {"no read permission",
       [](const fs::path& file) {
         WriteFile(file, "[Webcast]\nBandwidth Ceiling=2000\n");
         fs::permissions(file, fs::perms::none);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is made without a file, which leaves the path free for whatever the case puts
    // there.
    const std::string install = InstallWith(std::nullopt);
    const fs::path file = fs::path(install) / "programs" / "installation.ini";
    // An ASSERT inside the lambda only leaves the lambda. This wrapper carries the failure over
    // and ends the test.
    ASSERT_NO_FATAL_FAILURE(c.make(file));
    if (c.rootReadsIt && ::geteuid() == 0) continue;
    EXPECT_EQ(InstallationSettings::BandwidthCeiling(install), 128);
    EXPECT_EQ(InstallationSettings::StartingBandwidth(install), 128);
  }
  // The install folder itself may be missing too.
  EXPECT_EQ(InstallationSettings::BandwidthCeiling("/nonexistent/tamrel"), 128);
}

// The installation that `cmake --install` lays out offers a link of today: 200 viewers of a
// 640 x 480 camera at 15 frames/s get 5000 kbit/s each.
TEST(InstallationSettings, TheShippedFileOffersAGigabitLink) {
  // The file is copied into the usual folder layout, so it is read exactly as an installed one
  // would be.
  const std::string install = InstallWith(tamrel::testing::ReadFile(tamrel::testing::SourceDir() / "install" /
                                                                    "programs" / "installation.ini"));
  EXPECT_EQ(InstallationSettings::BandwidthCeiling(install), 1000000);
  EXPECT_EQ(InstallationSettings::StartingBandwidth(install), 1000000);
}

TEST(InstallationSettings, TheDefaultFramePeriodFollowsTheCeiling) {
  // All rows fit 77000 / ceiling, cut to whole milliseconds and held between 33 and 1000. 128
  // gives 601.56, so 601; 2000 gives 38.5, so 38; 76 would give 1013 and is held to 1000; 2334
  // falls just below 33 and is raised to it. A ceiling of 0 or less counts as the default of 128.
  const struct {
    int ceiling;
    int periodMs;
  } cases[] = {{128, 601}, {384, 200}, {77, 1000}, {76, 1000}, {1, 1000}, {2333, 33}, {2334, 33}, {2000, 38},
               {1000000, 33}, {0, 601}, {-1, 601}};
  for (const auto& c : cases) EXPECT_EQ(InstallationSettings::DefaultFramePeriodMs(c.ceiling), c.periodMs) << c.ceiling;
}

}  // namespace

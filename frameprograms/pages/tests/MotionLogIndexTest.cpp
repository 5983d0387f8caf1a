/*
 * Writes profile folders with event logs, whole or damaged, and checks what ReadMotionLogs finds
 * and what MotionLogIndexPage prints. The reader returns the profiles with their events, a problem
 * line for a log it could not fully use, and flags for the folder and the latest page. The page is
 * made from that result alone, so most tests check the data first and then the HTML.
 */
#include "frameprograms/pages/MotionLogIndex.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "PagesFixture.h"

namespace {

using framepages::MotionLogIndexPage;
using framepages::ReadMotionLogs;
using pagestest::EventLogBytes;
using pagestest::Install;
namespace fs = std::filesystem;

constexpr std::uint32_t kT = 1800000000;  // 2027-01-15

TEST(MotionLogIndex, ListsEveryProfileWithItsEventsNewestFirst) {
  const Install install;
  // The events are logged oldest first, so the newest-first order below has to come from the
  // reader.
  const fs::path porch = install.AddProfile(1, "Porch <front> & \"door\"",
                                            EventLogBytes({{kT, kT + 40, 1}, {kT + 100, kT + 190, 3}}));
  Install::AddEventFiles(porch, kT, {".jpg", ".html"});
  Install::AddEventFiles(porch, kT + 100, {".jpg", ".gif", ".html", ".tmc"});
  install.AddProfile(12, "Yard", EventLogBytes({}));
  // AddProfile writes neither desc.txt nor events.iml for empty input. The bare folder is still a
  // profile, with no problem line, and is headed by its number.
  install.AddProfile(3, "", {});  // a folder without name or log
  // Neither name gives a profile: the part after "profile" has to be a number, and 0 is not taken.
  fs::create_directories(install.motdet / "profilex");
  fs::create_directories(install.motdet / "profile0");
  tamrel::testing::WriteFile(install.motdet / "latest.html", "<html></html>");

  const framepages::MotionLogs logs = ReadMotionLogs(install.root.string());
  EXPECT_TRUE(logs.hasLatest);
  ASSERT_EQ(logs.profiles.size(), 3u);
  // The order is by number: sorted as text, profile12 would come before profile3.
  EXPECT_EQ(logs.profiles[0].id, 1);
  EXPECT_EQ(logs.profiles[1].id, 3);
  EXPECT_EQ(logs.profiles[2].id, 12);
  const auto& events = logs.profiles[0].events;
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].start, kT + 100);
  EXPECT_EQ(events[0].end, kT + 190);
  EXPECT_EQ(events[0].level, 3u);
  EXPECT_TRUE(events[0].hasStill && events[0].hasPage && events[0].hasClip);
  EXPECT_TRUE(events[1].hasStill && events[1].hasPage);
  EXPECT_FALSE(events[1].hasClip);
  // The stamp is made from the start time and is also the stem of the event's file names, which
  // ties a log entry to its picture, page and clip.
  EXPECT_EQ(events[1].stamp, EventStamp(kT));
  for (const auto& profile : logs.profiles) EXPECT_EQ(profile.problem, "") << profile.id;

  const std::string page = MotionLogIndexPage(logs);
  EXPECT_NE(page.find("<title>Motion logs</title>"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"../motdet/latest.html\">"), std::string::npos);
  EXPECT_NE(page.find("<h2>Porch &lt;front&gt; &amp; &quot;door&quot;</h2>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Profile 3</h2>"), std::string::npos);
  EXPECT_NE(page.find("<h2>Yard</h2>"), std::string::npos);
  // The address climbs one level because the programs are served from the cgi folder, which lies
  // beside motdet.
  const std::string newest = "../motdet/profile1/" + EventStamp(kT + 100);
  EXPECT_NE(page.find("<img src=\"" + newest + ".jpg\""), std::string::npos);
  EXPECT_NE(page.find("<a href=\"" + newest + ".html\">page</a>"), std::string::npos);
  EXPECT_NE(page.find("nph-reel.exe?-skipjs+-page+-file+/motdet/profile1/" + EventStamp(kT + 100) + ".tmc"),
            std::string::npos);
  // Compares first occurrences, so the newer event must appear before the older one.
  EXPECT_LT(page.find(newest), page.find("../motdet/profile1/" + EventStamp(kT)));
  EXPECT_NE(page.find("severe"), std::string::npos);
  EXPECT_NE(page.find("slight"), std::string::npos);
  EXPECT_EQ(page.find("profilex"), std::string::npos);
  EXPECT_EQ(page.find("Profile 0"), std::string::npos);
}

TEST(MotionLogIndex, DamagedLogsGiveALineAndTheEventsBeforeTheDamage) {
  // Five records: the opening mark, then a start and an end for each of the two events.
  const std::vector<std::uint8_t> good = EventLogBytes({{kT, kT + 10, 2}, {kT + 60, kT + 70, 2}});
  std::vector<std::uint8_t> truncated = good;
  // Seven bytes less cuts into the second event's end record; its start record is whole, so the
  // event is still listed.
  truncated.resize(good.size() - 7);
  std::vector<std::uint8_t> patched = good;
  patched[80 + 32 + 1] ^= 0xFF;  // the magic of the first end record
  std::vector<std::uint8_t> nothing(100, 0xAB);
  // An end record carries its event's start time as the last argument. That is enough to list the
  // event without a start record, and it counts as no damage.
  std::vector<std::uint8_t> endOnly;
  EncodeEventLogRecord(MakeEventRecord(kEventEnd, kT + 9, 1, 0, 0, kT), endOnly);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> log;
    std::size_t events;
    std::string problem;
  };
  const std::vector<Case> cases = {
      {"cut in its last record", truncated, 2, "ends in the middle of a record"},
      {"a record's magic damaged", patched, 2, "Parts of the events file are damaged"},
      {"no record at all", nothing, 0, "holds no readable record"},
      {"an end without its start", endOnly, 1, ""},
  };
  for (const Case& c : cases) {
    const Install install;
    install.AddProfile(4, "Drive", c.log);
    const framepages::MotionLogs logs = ReadMotionLogs(install.root.string());
    ASSERT_EQ(logs.profiles.size(), 1u) << c.what;
    EXPECT_EQ(logs.profiles[0].events.size(), c.events) << c.what;
    // An empty expectation means the log must give no problem at all, since searching for an empty
    // text would always succeed.
    if (c.problem.empty()) {
      EXPECT_EQ(logs.profiles[0].problem, "") << c.what;
    } else {
      EXPECT_NE(logs.profiles[0].problem.find(c.problem), std::string::npos) << c.what << ": " << logs.profiles[0].problem;
      EXPECT_NE(MotionLogIndexPage(logs).find("<p class=\"problem\">"), std::string::npos) << c.what;
    }
  }
  // Every cut of a real log reads without a crash and never lists more than it holds.
  for (std::size_t size = 0; size <= good.size(); ++size) {
    const Install install;
    // At size 0 AddProfile writes no log file, so the loop also covers a profile without one; the
    // last round gives the whole log.
    install.AddProfile(5, "Cut", std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(size)));
    const framepages::MotionLogs logs = ReadMotionLogs(install.root.string());
    ASSERT_EQ(logs.profiles.size(), 1u);
    EXPECT_LE(logs.profiles[0].events.size(), 2u) << size;
  }
}

TEST(MotionLogIndex, LogsThatCannotBeReadAreSaidSo) {
  const Install install;
  const fs::path folder = install.AddProfile(6, "", {});
  const fs::path elsewhere = tamrel::testing::MakeTempDir("elsewhere") / "events.iml";
  // The target is as long as a real log but holds only 'x'. Had the link been followed, the
  // problem would be about unreadable records, not about a file that cannot be read.
  tamrel::testing::WriteFile(elsewhere, std::string(EventLogBytes({{kT, kT + 1, 1}}).size(), 'x'));
  fs::create_symlink(elsewhere, folder / "events.iml");
  // Profile 7 has a folder where its log should be and a pipe as its name file. Opening a pipe for
  // reading normally blocks until someone writes, so a reader that did so would hang here.
  const fs::path other = install.AddProfile(7, "", {});
  fs::create_directories(other / "events.iml");
  // A name that is a pipe or a link to another file is not read.
  ASSERT_EQ(::mkfifo((other / "desc.txt").c_str(), 0600), 0);
  fs::create_symlink("/etc/hostname", folder / "desc.txt");
  // A link in place of a profile folder is not followed.
  fs::create_directory_symlink(tamrel::testing::MakeTempDir("away"), install.motdet / "profile8");

  const framepages::MotionLogs logs = ReadMotionLogs(install.root.string());
  // Profiles 6 and 7 are listed in spite of their bad files; profile8, a link, is not.
  ASSERT_EQ(logs.profiles.size(), 2u);
  EXPECT_EQ(logs.profiles[0].problem, "The events file cannot be read.");
  EXPECT_EQ(logs.profiles[1].problem, "The events file is not a plain file.");
  EXPECT_TRUE(logs.profiles[0].events.empty());
  EXPECT_EQ(logs.profiles[0].name, "");
  EXPECT_EQ(logs.profiles[1].name, "");
}

TEST(MotionLogIndex, BeforeAnyProfileThePageSaysNothingIsLogged) {
  const Install install;
  framepages::MotionLogs logs = ReadMotionLogs(install.root.string());
  // An empty folder and a missing one are told apart in the data, yet both lead to the same
  // sentence on the page.
  EXPECT_FALSE(logs.folderMissing);
  EXPECT_FALSE(logs.hasLatest);
  EXPECT_NE(MotionLogIndexPage(logs).find("No motion has been logged yet"), std::string::npos);
  fs::remove_all(install.motdet);
  logs = ReadMotionLogs(install.root.string());
  EXPECT_TRUE(logs.folderMissing);
  EXPECT_NE(MotionLogIndexPage(logs).find("No motion has been logged yet"), std::string::npos);
}

TEST(MotionLogIndex, AVeryLongLogListsItsNewestEvents) {
  const Install install;
  std::vector<pagestest::LoggedEvent> many;
  // The events start 100 s apart and last 5 s, so none overlap and each start is unique. With 20
  // more than kMaxEventsShown, the 20 oldest must be counted as left out.
  for (std::uint32_t i = 0; i < framepages::kMaxEventsShown + 20; ++i) many.push_back({kT + 100 * i, kT + 100 * i + 5, 1});
  install.AddProfile(9, "Busy", EventLogBytes(many));
  const framepages::MotionLogs logs = ReadMotionLogs(install.root.string());
  ASSERT_EQ(logs.profiles.size(), 1u);
  EXPECT_EQ(logs.profiles[0].events.size(), framepages::kMaxEventsShown);
  EXPECT_EQ(logs.profiles[0].eventsLeftOut, 20u);
  // The last event written is the newest and so comes first, which shows that the cut is made at
  // the old end.
  EXPECT_EQ(logs.profiles[0].events.front().start, many.back().start);
  EXPECT_NE(MotionLogIndexPage(logs).find("20 older events are not listed."), std::string::npos);
}

}  // namespace

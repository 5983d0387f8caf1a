// The main timers driven tick by tick: the daily host-name refresh and the mailbox notice, the
// memory trim, and the Messages icon of the status animation.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/app/MainTimers.h"

namespace {

// Actions append a word to the log, while the questions answer from the fields below and log
// nothing, so a comparison of the whole log sees the actions alone.
class Work : public MainTimerWork {
 public:
  void SchedulerTick() override { log.push_back("scheduler"); }
  void StartHostNameRefresh() override { log.push_back("refresh"); }
  void ReadMailboxNotice() override { log.push_back("notice"); }
  std::uint64_t AvailableMemory() override { return available; }
  void TrimMemory() override { log.push_back("trim"); }
  bool NoticeWaiting() override { return waiting; }
  bool NoticesPending() override { return pending; }
  void SetMessagesIcon(platform::UINT icon, int up, int down) override {
    log.push_back("icon " + std::to_string(icon) + " " + std::to_string(up) + " " + std::to_string(down));
  }
  void RefreshAnimatedPictures(int) override { log.push_back("pictures"); }
  bool StatusFlagsAlternate() override { return alternate; }
  void StopAnimation() override { log.push_back("stop"); }

  std::vector<std::string> log;
  // One GiB is far above the low-memory limit, so a test that leaves this field alone gets no trim
  // in its log.
  std::uint64_t available = 1ull << 30;
  bool waiting = false, pending = false, alternate = true;
};

TEST(MainTimersTest, HostNameRefreshRunsAtStartThenDailyAndTheNoticeTheMinuteAfter) {
  Work work;
  MainTimers timers(work);
  std::vector<int> refreshes, notices;
  // Three days of 1440 ticks make 4320. The refreshes at 1, 1441 and 2881 are all that fit, since
  // a fourth would fall on tick 4321.
  for (int tick = 1; tick <= 3 * kMinutesPerDay; ++tick) {
    work.log.clear();
    ASSERT_TRUE(timers.OnTimer(kHousekeepingTimer));
    for (const std::string& what : work.log) {
      if (what == "refresh") refreshes.push_back(tick);
      if (what == "notice") notices.push_back(tick);
    }
  }
  EXPECT_EQ(refreshes, (std::vector<int>{1, 1441, 2881}));
  EXPECT_EQ(notices, (std::vector<int>{2, 1442, 2882}));
}

TEST(MainTimersTest, MemoryIsGivenBackOnlyWhenLittleIsAvailable) {
  struct Case {
    std::uint64_t available;
    bool trimmed;
  } cases[] = {{2u << 20, true}, {kLowMemoryBytes - 1, true}, {kLowMemoryBytes, false}, {4u << 20, false}};
  // The limit itself counts as enough memory: only a value strictly below kLowMemoryBytes trims.
  // New timers for each case make every run a first one.
  for (const Case& c : cases) {
    Work work;
    work.available = c.available;
    MainTimers timers(work);
    timers.OnHousekeeping();
    // Only "trim" is counted, because the first housekeeping run logs a refresh as well.
    EXPECT_EQ(std::count(work.log.begin(), work.log.end(), "trim"), c.trimmed ? 1 : 0) << c.available;
  }
  // The figure is in kB and the result in bytes, so 2048 gives 2097152. A missing line or one
  // without a number gives 0.
  EXPECT_EQ(ParseMemAvailable("MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:    2048 kB\n"), 2048u * 1024);
  EXPECT_EQ(ParseMemAvailable("MemTotal: 1 kB\n"), 0u);
  EXPECT_EQ(ParseMemAvailable("MemAvailable: x\n"), 0u);
}

TEST(MainTimersTest, MessagesIconBlinksWhileANoticeWaits) {
  Work work;
  MainTimers timers(work);
  // Clears the log but not the timers, which remember the icon last set and the step from one call
  // to the next.
  auto tick = [&] {
    work.log.clear();
    timers.OnTimer(kAnimationTimer);
    return work.log;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(tick(), (L{"pictures", "icon 201 0 0"}));
  EXPECT_EQ(tick(), L{"pictures"});  // unchanged: nothing to set
  work.waiting = true;
  EXPECT_EQ(tick(), (L{"pictures", "icon 213 246 247"}));
  EXPECT_EQ(tick(), (L{"pictures", "icon 214 -1 -1"}));
  EXPECT_EQ(tick(), (L{"pictures", "icon 213 246 247"}));
  work.waiting = false;
  work.pending = true;
  // A notice that is pending but not waiting asks for a steady 213. The tick before already set
  // that icon, so no icon call follows.
  EXPECT_EQ(tick(), L{"pictures"});
  work.pending = false;
  EXPECT_EQ(tick(), (L{"pictures", "icon 201 0 0"}));
  // The step goes round 0..9.
  for (int i = 0; i < 13; ++i) timers.OnStatusAnimation();
  // The seven tick() calls above and the thirteen direct steps make 20, which brings the step back
  // to 0.
  EXPECT_EQ(timers.AnimationStep(), (7 + 13) % 10);
  EXPECT_TRUE(timers.OnTimer(kSchedulerTimer));
  EXPECT_FALSE(timers.OnTimer(999));
}

// The step that leaves every picture on its one flag is the last: the timer stops after it,
// unless a notice blinks.
TEST(MainTimersTest, TheAnimationStopsAfterAStepThatLeavesNothingToAlternate) {
  // A waiting notice blinks and so keeps the timer running, while a pending one holds a steady
  // icon and lets it stop.
  const struct {
    bool alternate, waiting, pending;
    std::vector<std::string> log;
  } cases[] = {
      {true, false, false, {"pictures"}},
      {false, false, false, {"pictures", "stop"}},
      {false, false, true, {"pictures", "icon 213 246 247", "stop"}},
      {false, true, false, {"pictures", "icon 213 246 247"}},
      {true, true, false, {"pictures", "icon 213 246 247"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.alternate << c.waiting << c.pending);
    Work work;
    MainTimers timers(work);
    // Makes the no-notice icon the current one; otherwise the first tick would set it and add an
    // icon entry to the cases without a notice. The log is not cleared afterwards, so the expected
    // lists also require this call to log nothing.
    timers.SetMessagesIcon(kNoNoticeIcon);
    work.alternate = c.alternate;
    work.waiting = c.waiting;
    work.pending = c.pending;
    timers.OnTimer(kAnimationTimer);
    EXPECT_EQ(work.log, c.log);
  }
}

}  // namespace

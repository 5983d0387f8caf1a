// The scheduler pass over a small tree with a recording host: the table of target decisions,
// the by-hand rules, webcasting, the start retry guard and a clock set back.
#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "console/schedule/ScheduleRules.h"
#include "console/schedule/Scheduler.h"
#include "sourcetree/InputNode.h"
#include "sourcetree/ScheduleItem.h"
#include "sourcetree/SwitchNode.h"

namespace {

// Runs single scheduler passes over a hand-built source tree and compares the host calls, in
// order, with an expected log. The recording host carries out no status, start or stop request, so
// a node's state changes only where a test assigns m_state; the by-hand flag and the webcast
// setting are written to the node. A test adds schedules, sets the states and the clock, then
// calls Tick(), which returns what that one pass asked for. The scheduler reads the time through a
// callback on the fixture's clock, so hours pass without waiting.
struct RecordingHost : ISchedulerHost {
  std::vector<CSourceNode*> list;
  std::vector<std::string> log;
  std::vector<CSourceNode*> ScheduleList() override { return list; }
  void PostStatus(platform::WPARAM word, int id) override { log.push_back("status " + Hex(word) + " " + std::to_string(id)); }
  void PostStart(int type, int id) override { log.push_back("start " + std::to_string(type) + " " + std::to_string(id)); }
  void PostStop(int type, int id) override { log.push_back("stop " + std::to_string(type) + " " + std::to_string(id)); }
  void ClearByHand(CSourceNode* target) override {
    // Only a flag that was set is logged, so a "clear" entry proves a change and a needless call
    // stays invisible.
    if (target->m_byHand) log.push_back("clear " + target->m_name);
    target->m_byHand = 0;
  }
  void SetWebcasting(CSourceNode* target, bool on) override {
    log.push_back(std::string(on ? "webcast on " : "webcast off ") + target->m_name);
    target->m_autostart = on ? 1 : 0;
  }
  void RebalanceBandwidth() override { ++rebalances; }
  static std::string Hex(platform::WPARAM word) {
    char text[16];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(word));
    return text;
  }
  // Kept out of the log, so Tick() does not reset it and it adds up over passes.
  int rebalances = 0;
};

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hour() counts from midnight UTC; in another local zone the window hours would no longer line
    // up with it.
    setenv("TZ", "UTC", 1);
    tzset();
    // A video input (device 21, input 1) with a motion profile below it.
    input = std::make_unique<CSwitchNode>("Camera", 4, kNodeVideoInput, 1, nullptr);
    // The device goes in the high word and the input in the low one: 21 << 16 | 1 is 0x150001.
    input->m_key = 21 << 16 | 1;
    profile = static_cast<CInputNode*>(
        input->AddItem(std::make_unique<CInputNode>("Profile", 8, kNodeMotionProfile, 3, nullptr)));
    scheduler = std::make_unique<CScheduler>(host, [this] { return now; });
    scheduler->SetEnabled(true);
  }

  CScheduleItem* AddSchedule(CSourceNode* target, int id, int fromHour, int toHour) {
    auto item = std::make_unique<CScheduleItem>("Schedule", 7, kNodeSchedule, id, nullptr);
    item->m_record.start = schedule::MakeJan1971(schedule::kWindowDay, fromHour, 0, 0);
    item->m_record.finish = schedule::MakeJan1971(schedule::kWindowDay, toHour, 0, 0);
    item->m_record.targetType = target->Type();
    item->m_record.targetId = target->GetId();
    // Taken before the move empties the pointer. The tree owns the item; the host's list only
    // borrows it.
    CScheduleItem* raw = item.get();
    // The two node classes take children through different methods. The cast in the else branch is
    // unchecked, so a target must be one of these two classes.
    if (auto* source = dynamic_cast<CSwitchNode*>(target)) {
      source->AddItem(std::move(item));
    } else {
      static_cast<CInputNode*>(target)->AddChild(std::move(item));
    }
    host.list.push_back(raw);
    return raw;
  }
  static std::time_t Hour(int hour) { return 1798675200 + hour * 3600; }  // 2027-01-01 is a Friday

  std::vector<std::string> Tick() {
    host.log.clear();
    scheduler->OnSchedulerTick();
    return host.log;
  }

  // Declared before the scheduler, which calls into it, and so destroyed after it.
  RecordingHost host;
  std::unique_ptr<CSwitchNode> input;
  CInputNode* profile = nullptr;
  std::unique_ptr<CScheduler> scheduler;
  std::time_t now = Hour(12);
};

using Log = std::vector<std::string>;

// All rows share one schedule, id 5, open from 9 to 17. Start and stop carry that id, not the
// profile's own 3. In the status word only the state part varies: 0x2005 for running, 0x1005 for
// idle.
TEST_F(SchedulerTest, TargetDecisionTable) {
  CScheduleItem* s = AddSchedule(profile, 5, 9, 17);
  struct Case {
    const char* what;
    int hour, targetState, scheduleState, byHand;
    Log expected;
  } cases[] = {
      {"in window, stopped: start and show", 12, 0x1000, 0x1000, 0, {"status 0x2005 5", "start 8 5"}},
      {"in window, running: nothing", 12, 0x2000, 0x2000, 0, {}},
      {"in window, active profile counts as running", 12, 0x3000, 0x2000, 0, {}},
      {"out of window, running: stop and idle", 20, 0x2000, 0x2000, 0, {"status 0x1005 5", "stop 8 5"}},
      {"out of window, stopped: nothing", 20, 0x1000, 0x1000, 0, {}},
      {"started by hand outside: left alone", 20, 0x2000, 0x1000, 1, {}},
      {"stopped by hand inside: left alone", 12, 0x1000, 0x1000, 1, {}},
      {"by hand, schedules agree (running in window): flag cleared", 12, 0x2000, 0x2000, 1, {"clear Profile"}},
      {"by hand, schedules agree (stopped outside): flag cleared", 20, 0x1000, 0x1000, 1, {"clear Profile"}},
      {"disabled schedule: stays idle and nothing starts", 12, 0x1000, 0, 0, {}},
      {"disabled target: no start", 12, 0, 0x1000, 0, {}},
  };
  for (const Case& c : cases) {
    // Without this, the start asked for in the first row could hold back a later one, and a row
    // expecting no start would pass for the wrong reason.
    scheduler->ResetRetries();
    now = Hour(c.hour);
    profile->m_state = c.targetState;
    s->m_state = c.scheduleState;
    profile->m_byHand = static_cast<std::uint8_t>(c.byHand);
    EXPECT_EQ(Tick(), c.expected) << c.what;
  }
}

// At 12 the window is open and the profile is stopped, yet the input's state 0 turns the schedule
// idle and suppresses the start.
TEST_F(SchedulerTest, ADisabledParentShowsItsSchedulesIdle) {
  CScheduleItem* s = AddSchedule(profile, 5, 9, 17);
  s->m_state = 0x2000;
  profile->m_state = 0x1000;
  input->m_state = 0;
  EXPECT_EQ(Tick(), (Log{"status 0x1005 5"}));
}

TEST_F(SchedulerTest, TwoSchedulesOnOneTargetUseTheFirstId) {
  CScheduleItem* morning = AddSchedule(profile, 5, 6, 9);
  AddSchedule(profile, 6, 11, 14);
  // At 12 only schedule 6 is open, so it gets the status, but the start names 5, the first on the
  // target.
  EXPECT_EQ(Tick(), (Log{"status 0x2005 6", "start 8 5"}));
  morning->m_state = 0x1000;
  profile->m_state = 0x2000;
  now = Hour(15);
  // At 15 both windows are closed. Schedule 6 was never set to running, as the host only logged
  // its status, so no idle status is due.
  EXPECT_EQ(Tick(), (Log{"stop 8 5"}));
}

TEST_F(SchedulerTest, WebcastingFollowsTheCaptureSourcesSchedules) {
  AddSchedule(input.get(), 9, 9, 17);
  input->m_state = 0x2000;
  // The camera already runs, so no start is posted, but webcasting is still switched on.
  EXPECT_EQ(Tick(), (Log{"status 0x2005 9", "webcast on Camera"}));
  now = Hour(20);
  host.list[0]->m_state = 0x2000;
  EXPECT_EQ(Tick(), (Log{"status 0x1005 9", "stop 6 9", "webcast off Camera"}));
  // Started by hand: webcasting is left as the user set it.
  input->m_byHand = 1;
  input->m_autostart = 1;
  host.list[0]->m_state = 0x1000;
  EXPECT_EQ(Tick(), Log{});
}

TEST_F(SchedulerTest, ClearingTheByHandFlagRunsThePassAgainOnce) {
  AddSchedule(profile, 5, 9, 17);
  profile->m_state = 0x2000;
  profile->m_byHand = 1;
  host.rebalances = 0;
  // The first pass leaves a by-hand target's schedules as they are; the second shows them.
  EXPECT_EQ(Tick(), (Log{"clear Profile", "status 0x2005 5"}));
  // Each of the two passes shares out the bandwidth once.
  EXPECT_EQ(host.rebalances, 2);
}

// With its only schedule disabled the profile loses the flag but is not stopped, although it runs
// outside the window hours.
TEST_F(SchedulerTest, ByHandFlagGoesWhenNoScheduleIsEnabled) {
  CScheduleItem* s = AddSchedule(profile, 5, 9, 17);
  s->m_state = 0;
  profile->m_state = 0x2000;
  profile->m_byHand = 1;
  now = Hour(20);
  EXPECT_EQ(Tick(), (Log{"clear Profile"}));
}

TEST_F(SchedulerTest, AFailingStartIsAskedAgainOnlyAfterAGrowingWait) {
  AddSchedule(profile, 5, 0, 23);
  now = Hour(1);
  EXPECT_EQ(Tick(), (Log{"status 0x2005 5", "start 8 5"}));
  host.list[0]->m_state = 0x2000;  // the status message arrived, the start failed
  int starts = 0;
  // Ten minutes of 5 s ticks: the first ask, then after 30 s, 60 s, 120 s and 240 s.
  for (int tick = 1; tick <= 120; ++tick) {
    now += 5;
    // rfind with position 0 is a prefix test, so "status" lines do not count.
    for (const auto& line : Tick()) starts += line.rfind("start", 0) == 0;
  }
  // The counted starts fall 30, 90, 210 and 450 s after the first ask, which was made before the
  // loop. Even another 240 s wait would end at 690 s, beyond the 600 s covered.
  EXPECT_EQ(starts, 4);
  // Once the target runs the guard is forgotten; a later stop starts again at once.
  profile->m_state = 0x2000;
  // This pass must see the target running: the clock stands still until the next check, so a wait
  // still in force would block that start.
  EXPECT_EQ(Tick(), Log{});
  profile->m_state = 0x1000;
  EXPECT_EQ(Tick(), (Log{"start 8 5"}));
}

TEST_F(SchedulerTest, AClockSetBackNeitherFloodsNorStallsStarts) {
  AddSchedule(profile, 5, 0, 23);
  now = Hour(12);
  EXPECT_EQ(Tick().back(), "start 8 5");
  host.list[0]->m_state = 0x2000;
  now = Hour(10);  // set back two hours
  // The wait begins anew at the set-back time: no start at 10:00:00, one at 10:00:30, rather than
  // silence until the clock is past 12 again.
  EXPECT_EQ(Tick(), Log{});
  now += 30;
  EXPECT_EQ(Tick(), (Log{"start 8 5"}));
  // Set back out of the window: the running target is stopped by its schedule.
  profile->m_state = 0x2000;
  // This is 23:30 on the day before, half an hour after the 0 to 23 window closes.
  now = Hour(23) + 1800 - 86400;
  EXPECT_EQ(Tick(), (Log{"status 0x1005 5", "stop 8 5"}));
}

TEST_F(SchedulerTest, APassInsideAPassDoesNothingAndTheDisabledSchedulerOnlyShares) {
  struct Reentering : RecordingHost {
    CScheduler* scheduler = nullptr;
    void PostStart(int type, int id) override {
      RecordingHost::PostStart(type, id);
      scheduler->OnSchedulerTick();  // a wait pumped timer 306 again
    }
  } reentering;
  CScheduler inner(reentering, [this] { return now; });
  // Host and scheduler need each other, so the pointer is set after construction and before the
  // first pass, where PostStart follows it.
  reentering.scheduler = &inner;
  inner.SetEnabled(true);
  reentering.list.push_back(AddSchedule(profile, 5, 9, 17));
  inner.OnSchedulerTick();
  EXPECT_EQ(reentering.log, (Log{"status 0x2005 5", "start 8 5"}));
  inner.SetEnabled(false);
  reentering.log.clear();
  inner.OnSchedulerTick();
  EXPECT_TRUE(reentering.log.empty());
  // One from the enabled pass and one from the disabled pass; the nested call adds none, or this
  // would be 3.
  EXPECT_EQ(reentering.rebalances, 2);
}

}  // namespace

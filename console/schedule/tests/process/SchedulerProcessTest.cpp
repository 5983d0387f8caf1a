// The scheduler pass with the suite's real capture program: a schedule on the screen source
// starts its capture program and webcasting inside its window, shows itself active, and stops
// both when the window ends; a clock set back into the window starts it again.
#include "console/localview/tests/RealSourcesFixture.h"
#include "console/nodes/ScheduleItem.h"
#include "console/schedule/ModelScheduler.h"
#include "console/schedule/ScheduleRules.h"

namespace {

using namespace realsources;

class SchedulerProcessTest : public RealSourcesTest {
 protected:
  void BeforeTrees() override {
    setenv("TZ", "UTC", 1);
    tzset();
    // Schedule 2 on the screen input (device 12, input 1): every day 09:00-17:00.
    ScheduleRecord r;
    r.start = schedule::MakeJan1971(schedule::kWindowDay, 9, 0, 0);
    r.finish = schedule::MakeJan1971(schedule::kWindowDay, 17, 0, 0);
    r.targetType = kNodeScreenCapture;
    r.targetId = kScreenDevice << 16 | 1;
    r.name = "Schedule 1";
    SetBinary("Manager\\Schedules", "2", EncodeScheduleRecord(r));
  }
  static std::time_t At(int hour) { return 1798675200 + hour * 3600; }  // 2027-01-01
};

TEST_F(SchedulerProcessTest, TheScreenSourceFollowsItsSchedule) {
  ASSERT_EQ(model->Schedules().size(), 1u);
  CSourceNode* schedule = model->Schedules()[0];
  CSourceNode* desktop = schedule->Parent();
  ASSERT_NE(desktop, nullptr);
  ASSERT_EQ(desktop->Type(), kNodeScreenCapture);
  EXPECT_EQ(desktop->m_state, kStateStopped);

  std::time_t now = At(12);
  int rebalances = 0;
  CModelScheduler scheduler(*model, [&] { ++rebalances; }, [&] { return now; });
  scheduler.OnSchedulerTick();
  EXPECT_EQ(rebalances, 1);
  EXPECT_EQ(desktop->m_state, kStateStopped);  // not enabled yet: only the bandwidth share
  scheduler.SetEnabled(true);

  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil(
      [&] { return desktop->m_state == kStateRunning && schedule->m_state == kStateRunning; }, kWait))
      << desktop->m_state << " " << schedule->m_state;
  EXPECT_TRUE(desktop->IsWebcast());
  // Inside the window nothing more happens.
  scheduler.OnSchedulerTick();
  MainWindow::Drain();
  EXPECT_EQ(desktop->m_state, kStateRunning);

  now = At(18);
  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil(
      [&] { return desktop->m_state == kStateStopped && schedule->m_state == kStateStopped; }, kWait))
      << desktop->m_state << " " << schedule->m_state;
  EXPECT_FALSE(desktop->IsWebcast());

  // The stop marked the source as set by hand; the next pass finds the schedule agreeing and
  // clears the mark.
  now += 5;
  scheduler.OnSchedulerTick();
  MainWindow::Drain();
  EXPECT_EQ(desktop->m_byHand, 0);

  // The clock set back into the window: started again.
  now = At(10);
  scheduler.OnSchedulerTick();
  ASSERT_TRUE(tamrel::testing::PumpUntil([&] { return desktop->m_state == kStateRunning; }, kWait));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace

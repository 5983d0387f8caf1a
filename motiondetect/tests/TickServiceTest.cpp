#include "motiondetect/TickService.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/bus/Bus.h"
#include "platform/kernel/Tick.h"

namespace {

using namespace platform;

constexpr UINT kA = WM_USER + 1;
constexpr UINT kB = WM_USER + 2;

// The test thread receives the ticks; its queue exists before anything is posted to it.
class TickServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MSG msg;
    PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE);
    m_self = GetCurrentThreadId();
  }

  // Takes the posted messages until `count` of `message` have arrived (at most 10 s); returns
  // them in order of arrival, 'A' or 'B' for each.
  std::string CollectUntil(UINT message, int count) {
    std::string seen;
    int matched = 0;
    const bool done = tamrel::testing::WaitUntil(
        [&] {
          MSG msg;
          while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
            seen += msg.message == kA ? 'A' : msg.message == kB ? 'B' : '?';
            if (msg.message == message) ++matched;
          }
          return matched >= count;
        },
        10000);
    EXPECT_TRUE(done) << seen;
    return seen;
  }

  DWORD m_self = 0;
};

// The times the tick worker of this process was put on a processor (its wake-ups), from the
// kernel's schedstat of the thread named "tamrel-ticks"; -1 when there is none.
long long WorkerRuns() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "tamrel-ticks") continue;
    long long cpu = 0, wait = 0, runs = -1;
    std::ifstream(task.path() / "schedstat") >> cpu >> wait >> runs;
    return runs;
  }
  return -1;
}

TEST_F(TickServiceTest, CatchesUpAfterAStallWithoutLosingPosts) {
  TestClock clock(1000);
  CTickService service;
  service.SetTick(m_self, 50, kA);  // slot 0
  service.SetTick(m_self, 10, kB);  // slot 1, the fence: one post per tick
  // The clock stands still: the worker sees no tick.
  MSG msg;
  EXPECT_EQ(MsgWaitForDescriptors({}, 60), WAIT_TIMEOUT);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));

  // A stall of 100 ms: ten ticks are due at once and all of them are processed, each pass over
  // the slots in slot order, so the 50 ms registration posts twice.
  clock.Advance(100);
  EXPECT_EQ(CollectUntil(kB, 10), "BBBBABBBBBAB");
  // With the clock standing still again, nothing more arrives.
  EXPECT_EQ(MsgWaitForDescriptors({}, 40), WAIT_TIMEOUT);
}

TEST_F(TickServiceTest, ReRegisteringShortensTheCountdownButNeverLengthensIt) {
  TestClock clock(5000);
  CTickService service;
  service.SetTick(m_self, 100, kA);
  service.SetTick(m_self, 50, kA);   // countdown 10 -> 5
  service.SetTick(m_self, 200, kA);  // period 20, countdown stays 5
  std::vector<TickSlot> slots = service.Slots();
  ASSERT_EQ(service.ActiveCount(), 1u);
  EXPECT_EQ(slots[0].period, 20u);
  EXPECT_EQ(slots[0].countdown, 5u);

  service.SetTick(m_self, 10, kB);
  clock.Advance(250);
  // A after 5 ticks, then every 20: ticks 5 and 25.
  EXPECT_EQ(CollectUntil(kB, 25), "BBBBAB" + std::string(19, 'B') + "AB");
}

TEST_F(TickServiceTest, AChangeThatPostsNoSoonerLeavesTheWorkerAsleep) {
  TestClock clock(0);  // standing still: the worker sleeps until its first post is due
  CTickService service;
  service.SetTick(m_self, 1000, kA);
  ASSERT_TRUE(tamrel::testing::WaitUntil([] { return WorkerRuns() > 0; }, 5000));
  // Asleep: no wake-up between two looks well within its wait.
  long long runs = WorkerRuns();
  for (int i = 0; i < 3 && runs != WorkerRuns(); ++i) runs = WorkerRuns();
  ASSERT_EQ(WorkerRuns(), runs);

  service.SetTick(m_self, 1000, kA);   // the same registration again
  service.SetTick(m_self, 2000, kA);   // a longer period: the countdown stays
  service.SetTick(m_self, 3000, kB);   // due later than kA
  EXPECT_TRUE(service.KillTick(m_self, kB));
  EXPECT_FALSE(service.KillTick(m_self, WM_USER + 9));
  EXPECT_EQ(service.KillThreadTicks(m_self + 1), 0);
  EXPECT_EQ(WorkerRuns(), runs);

  // A change that posts sooner wakes it, and so does the removal of the last registration.
  service.SetTick(m_self, 10, kB);
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return WorkerRuns() > runs; }, 5000));
  EXPECT_EQ(service.KillThreadTicks(m_self), 2);
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return !service.IsRunning(); }, 5000));
}

TEST_F(TickServiceTest, APeriodBelowOneTickPostsEveryTick) {
  TestClock clock(0);
  CTickService service;
  service.SetTick(m_self, 5, kA);
  service.SetTick(m_self, 0, kB);
  EXPECT_EQ(service.Slots()[0].period, 1u);
  clock.Advance(30);
  EXPECT_EQ(CollectUntil(kB, 3), "ABABAB");
}

TEST_F(TickServiceTest, SlotsGrowByTenAndFreedSlotsAreReusedFirst) {
  TestClock clock(0);  // standing still: the worker posts nothing
  CTickService service;
  EXPECT_FALSE(service.KillTick(m_self, kA));
  for (UINT i = 0; i < 10; ++i) service.SetTick(m_self, 100, WM_USER + 100 + i);
  EXPECT_EQ(service.Capacity(), 10u);
  service.SetTick(m_self, 100, WM_USER + 110);  // the eleventh
  EXPECT_EQ(service.Capacity(), 20u);
  EXPECT_EQ(service.ActiveCount(), 11u);

  EXPECT_TRUE(service.KillTick(m_self, WM_USER + 102));
  EXPECT_TRUE(service.KillTick(m_self, WM_USER + 105));
  EXPECT_FALSE(service.KillTick(m_self, WM_USER + 102));
  EXPECT_FALSE(service.KillTick(m_self + 1, WM_USER + 101));  // another thread's pair
  EXPECT_EQ(service.ActiveCount(), 9u);
  service.SetTick(m_self, 100, WM_USER + 200);
  std::vector<TickSlot> slots = service.Slots();
  EXPECT_EQ(slots[2].message, WM_USER + 200);
  EXPECT_FALSE(slots[5].active);
  EXPECT_EQ(slots[10].message, WM_USER + 110);

  EXPECT_EQ(service.KillThreadTicks(m_self), 10);
  EXPECT_EQ(service.ActiveCount(), 0u);
}

TEST_F(TickServiceTest, TheLastRemovalEndsTheWorkerAndTheNextRegistrationStartsOne) {
  CTickService service;  // the real clock
  service.SetTick(m_self, 20, kA);
  EXPECT_TRUE(service.IsRunning());
  CollectUntil(kA, 3);
  EXPECT_TRUE(service.KillTick(m_self, kA));
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return !service.IsRunning(); }, 5000));

  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
  }
  service.SetTick(m_self, 10, kB);
  EXPECT_TRUE(service.IsRunning());
  CollectUntil(kB, 3);
}

}  // namespace

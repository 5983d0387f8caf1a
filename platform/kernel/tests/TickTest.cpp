/*
 * Checks the millisecond tick and its arithmetic: differences taken modulo 2^32, a test clock that
 * replaces the system tick while it is in scope, child processes that see the same clock, and the
 * real tick moving forward. Several cases start just below the top of the range so that the wrap
 * to 0 falls inside them.
 */
#include "platform/kernel/Tick.h"

#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace platform {
namespace {

TEST(Tick, DifferencesAreTakenAcrossTheWrap) {
  struct Case { DWORD later, earlier, diff; };
  for (const Case& c : {Case{1000, 400, 600}, Case{0x00000010, 0xFFFFFFF0, 0x20}, Case{0, 0xFFFFFFFF, 1},
                        Case{5, 5, 0}, Case{0x7FFFFFFF, 0x80000000, 0xFFFFFFFF}}) {
    EXPECT_EQ(TickDiff(c.later, c.earlier), c.diff) << c.later << " - " << c.earlier;
  }
  // 0x10 - 0xFFFFFF00 is 0x110 modulo 2^32, so these two lines pin the limit as inclusive: 0x110
  // has elapsed, 0x111 has not.
  EXPECT_TRUE(TickElapsed(0x00000010, 0xFFFFFF00, 0x110));
  EXPECT_FALSE(TickElapsed(0x00000010, 0xFFFFFF00, 0x111));
}

TEST(Tick, TestClockDrivesTheTickAndWraps) {
  const DWORD before = GetTickCount();
  {
    TestClock clock(0xFFFFFF00);
    EXPECT_EQ(GetTickCount(), 0xFFFFFF00u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(GetTickCount(), 0xFFFFFF00u) << "only Set and Advance move it";
    clock.Advance(0x200);
    EXPECT_EQ(GetTickCount(), 0x100u);
    EXPECT_EQ(TickDiff(GetTickCount(), 0xFFFFFF00), 0x200u);
    clock.Set(0);
    EXPECT_EQ(GetTickCount(), 0u);
    EXPECT_EQ(GetStampTick(), 1u) << "a stamp is never 0";
  }
  EXPECT_LT(TickDiff(GetTickCount(), before), 60000u) << "the system tick is back";
}

// args: the tick the parent's clock shows. Checks that this process sees it too.
TAMREL_CHILD(SeeTestClock) { return GetTickCount() == std::stoul(args.at(0)) ? 0 : 1; }

TEST(Tick, ChildProcessesShareTheTestClock) {
  TestClock clock(0xFFFFFFF0);
  // 0xFFFFFFF0 + 0x20 wraps to 0x10, the value the child is told to expect.
  clock.Advance(0x20);
  EXPECT_EQ(tamrel::testing::SpawnChild("SeeTestClock", {std::to_string(0x10)}).Wait(30000), 0);
}

TEST(Tick, SystemTickAdvances) {
  const DWORD start = GetTickCount();
  EXPECT_TRUE(tamrel::testing::WaitUntil([&] { return TickDiff(GetTickCount(), start) >= 20; }, 10000));
}

}  // namespace
}  // namespace platform

/*
 * Tests how events hand their signal to waiters: one waiter per signal with auto-reset, everyone
 * until Reset with manual-reset, and across processes. The tests with several waiters start
 * threads through a helper that gives them time to block, set the event, then join the threads and
 * count those released. The cross-process test leaves the Set to a child that opens the event by
 * name, so the parent creates it before it starts the child.
 */
#include "platform/kernel/Event.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KernelTestRoles.h"
#include "TestSupport.h"

namespace platform {
namespace {

using platform::testing::kLongWait;

// Starts `count` threads that each wait once for `event`; returns how many got through.
struct Waiters {
  Waiters(Event& event, int count) {
    for (int i = 0; i < count; ++i) {
      // The thread keeps a reference to the event and a pointer to this struct, so both must
      // outlive it and Join must run before either goes.
      threads.emplace_back([&event, this] {
        ++started;
        if (event.Wait(2000) == WAIT_OBJECT_0) ++released;
      });
    }
    // `started` rises before Wait is called, so reaching the count does not prove that the threads
    // are blocked yet.
    tamrel::testing::WaitUntil([&] { return started == count; }, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let them reach the sleep
  }
  int Join() {
    for (auto& t : threads) t.join();
    return released;
  }
  std::vector<std::thread> threads;
  std::atomic<int> started{0};
  std::atomic<int> released{0};
};

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event event;
  ASSERT_EQ(event.Create("", EventReset::Auto), ERROR_SUCCESS);
  event.Set();
  event.Set();  // already signalled: still one signal
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);

  Waiters waiters(event, 3);
  event.Set();
  // Join returns only after the two losers have used up their 2000 ms.
  EXPECT_EQ(waiters.Join(), 1) << "the other two time out";
  EXPECT_FALSE(event.IsSet()) << "the waiter took the signal";
}

TEST(Event, ManualResetReleasesEveryWaiterUntilReset) {
  Event event;
  ASSERT_EQ(event.Create("Manual", EventReset::Manual), ERROR_SUCCESS);
  Waiters waiters(event, 3);
  event.Set();
  EXPECT_EQ(waiters.Join(), 3);
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  EXPECT_TRUE(event.Reset());
  EXPECT_EQ(event.Wait(30), WAIT_TIMEOUT);
}

TEST(Event, InitialStateAndEmptyHandle) {
  Event event;
  EXPECT_FALSE(event.Set());
  EXPECT_EQ(event.Wait(0), WAIT_FAILED);
  ASSERT_EQ(event.Create("", EventReset::Auto, InitialState::Signalled), ERROR_SUCCESS);
  EXPECT_EQ(event.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(event.Wait(0), WAIT_TIMEOUT);
}

// args: event name. Sets it after the parent has had time to go to sleep on it.
TAMREL_CHILD(SetEventLater) {
  Event event;
  if (event.Open(args.at(0)) != ERROR_SUCCESS) return 2;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return event.Set() ? 0 : 3;
}

TEST(Event, SetInAnotherProcessWakesTheWaiter) {
  Event event;
  ASSERT_EQ(event.Create("Cross", EventReset::Auto), ERROR_SUCCESS);
  auto child = tamrel::testing::SpawnChild("SetEventLater", {"Cross"});
  EXPECT_EQ(event.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(child.Wait(30000), 0);
  EXPECT_FALSE(event.IsSet());
}

}  // namespace
}  // namespace platform

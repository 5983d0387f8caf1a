/*
 * Exercises WaitForAny and WaitForAll over events and named mutexes: which object is reported,
 * what a wait takes or leaves, which argument lists are refused, and how an abandoned mutex is
 * passed on. A mutex belongs to a thread, so the tests use extra threads and child processes as
 * rival owners. Children open the objects by name, so the parent creates them before it spawns a
 * child.
 */
#include "platform/kernel/Waitable.h"

#include <array>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KernelTestRoles.h"
#include "TestSupport.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/NamedMutex.h"

namespace platform {
namespace {

using namespace platform::testing;
using tamrel::testing::SpawnChild;


// args: mutex, ready event, release event. Holds the mutex until told to release it, then
// stays alive a little so that the release is not mistaken for an abandonment.
TAMREL_CHILD(HoldMutexUntil) {
  NamedMutex mutex;
  Event ready;
  Event release;
  // Each step that can fail has its own exit code, 2 to 5, so the child's result shows how far it
  // got.
  if (mutex.Open(args.at(0)) != ERROR_SUCCESS || ready.Open(args.at(1)) != ERROR_SUCCESS ||
      release.Open(args.at(2)) != ERROR_SUCCESS) {
    return 2;
  }
  if (mutex.Wait(kLongWait) != WAIT_OBJECT_0) return 3;
  ready.Set();
  if (release.Wait(kLongWait) != WAIT_OBJECT_0) return 4;
  return mutex.Release() ? 0 : 5;
}

TEST(Wait, LowestSignalledIndexWinsAndOnlyItIsTaken) {
  std::array<Event, 4> events;
  for (auto& e : events) ASSERT_EQ(e.Create("", EventReset::Auto), ERROR_SUCCESS);
  std::vector<Waitable*> all{&events[0], &events[1], &events[2], &events[3]};
  EXPECT_EQ(WaitForAny(all, 0), WAIT_TIMEOUT);
  // Index 3 is set before index 1, so the result 1 shows that the position in the list decides,
  // not the order of signalling.
  events[3].Set();
  events[1].Set();
  EXPECT_EQ(WaitForAny(all, 0), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(events[3].IsSet()) << "only the winner is taken";
  EXPECT_EQ(WaitForAny(all, 0), WAIT_OBJECT_0 + 3);
  EXPECT_EQ(WaitForAny(all, 20), WAIT_TIMEOUT);
}

TEST(Wait, WakesForAnObjectSignalledWhileItSleeps) {
  Event quit;
  NamedMutex mutex;
  ASSERT_EQ(quit.Create("", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(mutex.Create("", InitialOwner::Yes), ERROR_SUCCESS);
  std::thread waiter([&] {
    EXPECT_EQ(WaitForAny({&quit, &mutex}, kLongWait), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(mutex.Release()) << "the waiter owns it";
  });
  // Gives the waiter time to fall asleep on the mutex. This thread is the initial owner, so it
  // must be the one that releases it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(mutex.Release());
  waiter.join();
}

TEST(Wait, BadArgumentsFail) {
  Event empty;
  Event event;
  // Signalled from the start, so a WAIT_FAILED below comes from the argument list and not from an
  // object that was not ready.
  ASSERT_EQ(event.Create("", EventReset::Manual, InitialState::Signalled), ERROR_SUCCESS);
  EXPECT_EQ(WaitForAny({}, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForAny({&event, nullptr}, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForAny({&event, &empty}, 0), WAIT_FAILED);
  std::vector<Waitable*> tooMany(MAXIMUM_WAIT_OBJECTS + 1, &event);
  EXPECT_EQ(WaitForAny(tooMany, 0), WAIT_FAILED);
  // Down to exactly MAXIMUM_WAIT_OBJECTS entries, which is accepted. The same event in each slot
  // is no error for WaitForAny, and the lowest index is reported.
  tooMany.pop_back();
  EXPECT_EQ(WaitForAny(tooMany, 0), WAIT_OBJECT_0);
  Event sameObject;
  ASSERT_EQ(sameObject.Create("Twice", EventReset::Manual, InitialState::Signalled), ERROR_SUCCESS);
  Event secondHandle;
  ASSERT_EQ(secondHandle.Open("Twice"), ERROR_SUCCESS);
  EXPECT_EQ(WaitForAll({&sameObject, &secondHandle}, 0), WAIT_FAILED) << "one object twice";
  EXPECT_EQ(WaitForAny({&sameObject, &secondHandle}, 0), WAIT_OBJECT_0);
}

TEST(Wait, WaitForAllTakesEverythingOrNothing) {
  NamedMutex mutex;
  Event first;
  Event second;
  Event ready;
  Event release;
  ASSERT_EQ(mutex.Create("AllLock"), ERROR_SUCCESS);
  ASSERT_EQ(first.Create("", EventReset::Auto, InitialState::Signalled), ERROR_SUCCESS);
  ASSERT_EQ(second.Create("", EventReset::Auto), ERROR_SUCCESS);
  ASSERT_EQ(ready.Create("Ready", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(release.Create("Release", EventReset::Manual), ERROR_SUCCESS);
  auto holder = SpawnChild("HoldMutexUntil", {"AllLock", "Ready", "Release"});
  // Without this wait the parent could reach WaitForAll before the child owns the mutex, and the
  // second timeout below would not be certain.
  ASSERT_EQ(ready.Wait(kLongWait), WAIT_OBJECT_0);

  EXPECT_EQ(WaitForAll({&first, &second, &mutex}, 30), WAIT_TIMEOUT);
  second.Set();
  EXPECT_EQ(WaitForAll({&first, &second, &mutex}, 30), WAIT_TIMEOUT) << "the mutex is held elsewhere";
  EXPECT_TRUE(first.IsSet()) << "nothing is taken while not all are signalled";
  EXPECT_TRUE(second.IsSet());

  // The delay lets the main thread enter WaitForAll first, so that call has to wake up and take
  // all three objects together.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.Set();
  });
  EXPECT_EQ(WaitForAll({&first, &second, &mutex}, kLongWait), WAIT_OBJECT_0);
  releaser.join();
  EXPECT_FALSE(first.IsSet());
  EXPECT_FALSE(second.IsSet());
  EXPECT_EQ(holder.Wait(30000), 0);
  EXPECT_EQ(SpawnChild("TryMutex", {"AllLock"}).Wait(30000), kBusy) << "the mutex is ours";
  EXPECT_TRUE(mutex.Release());
}

TEST(Wait, WaitForAllKeepsAnAbandonmentItCouldNotUse) {
  NamedMutex mutex;
  Event never;
  ASSERT_EQ(mutex.Create("AbandonedAll"), ERROR_SUCCESS);
  ASSERT_EQ(never.Create("", EventReset::Manual), ERROR_SUCCESS);
  // The thread ends without a Release, which leaves the mutex abandoned for whoever takes it next.
  std::thread owner([] {
    NamedMutex mine;
    ASSERT_EQ(mine.Open("AbandonedAll"), ERROR_SUCCESS);
    ASSERT_EQ(mine.Wait(0), WAIT_OBJECT_0);
  });
  owner.join();
  EXPECT_EQ(WaitForAll({&mutex, &never}, 20), WAIT_TIMEOUT);
  EXPECT_EQ(SpawnChild("TryMutex", {"AbandonedAll"}).Wait(30000), kAbandoned)
      << "the abandonment passes on to the next owner";
  Event set;
  ASSERT_EQ(set.Create("", EventReset::Manual, InitialState::Signalled), ERROR_SUCCESS);
  std::thread again([] {
    NamedMutex mine;
    ASSERT_EQ(mine.Open("AbandonedAll"), ERROR_SUCCESS);
    ASSERT_EQ(mine.Wait(0), WAIT_ABANDONED_0) << "the child ended holding it";
  });
  again.join();
  // The mutex is at index 1, hence WAIT_ABANDONED_0 + 1, although the event at index 0 was
  // signalled normally.
  EXPECT_EQ(WaitForAll({&set, &mutex}, kLongWait), WAIT_ABANDONED_0 + 1);
  EXPECT_TRUE(mutex.Release());
}

}  // namespace
}  // namespace platform

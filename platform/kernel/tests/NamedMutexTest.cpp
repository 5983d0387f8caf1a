/*
 * Tests that a named mutex is owned by a thread, counts recursive waits, excludes other processes,
 * and passes to the next waiter as abandoned when its owner ends. Children play the other
 * processes: one tries the mutex and reports through its exit code, one holds it until killed, one
 * counts under it. A ready event tells the parent that the holder has the mutex, so the checks
 * after it do not race with the child's start. Ownership belongs to the thread and not to the
 * handle, which is why several checks run on a second thread.
 */
#include "platform/kernel/NamedMutex.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KernelTestRoles.h"
#include "TestSupport.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"

namespace platform {
namespace {

using namespace platform::testing;
using tamrel::testing::SpawnChild;

// Longer than kLongWait (20000 ms), so a child whose own wait times out can still report its exit
// code.
constexpr int kChildWait = 30000;

// args: mutex name. Reports whether the mutex could be taken at once.
TAMREL_CHILD(TryMutex) {
  NamedMutex mutex;
  if (mutex.Open(args.at(0)) != ERROR_SUCCESS) return kNoObject;
  // A child that gets the mutex ends without releasing it, so the next taker would find it
  // abandoned. The tests therefore make a check that expects kAcquired the last use of that mutex.
  switch (mutex.Wait(0)) {
    case WAIT_OBJECT_0: return kAcquired;
    case WAIT_ABANDONED_0: return kAbandoned;
    case WAIT_TIMEOUT: return kBusy;
    default: return kNoObject;
  }
}

// args: mutex name, ready event. Takes the mutex, says so, and hangs until killed.
TAMREL_CHILD(HoldMutex) {
  NamedMutex mutex;
  Event ready;
  if (mutex.Create(args.at(0)) != ERROR_SUCCESS || ready.Open(args.at(1)) != ERROR_SUCCESS) return 2;
  if (mutex.Wait(kLongWait) != WAIT_OBJECT_0) return 3;
  ready.Set();
  // Bounds the child's life: if nobody kills it, it ends by itself with code 4.
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 4;
}

// args: mutex name, counter mapping, rounds. Adds to a counter in shared memory with a
// read-pause-write that loses updates unless the mutex excludes the other processes.
TAMREL_CHILD(CountUnderMutex) {
  NamedMutex mutex;
  FileMapping mapping;
  if (mutex.Open(args.at(0)) != ERROR_SUCCESS || mapping.Open(args.at(1), ViewAccess::ReadWrite) != ERROR_SUCCESS) {
    return 2;
  }
  MappedView view = mapping.MapView(ViewAccess::ReadWrite);
  // volatile makes each round really read and write the shared memory; the exclusion comes from
  // the mutex alone.
  auto* counter = reinterpret_cast<volatile std::uint32_t*>(view.WritableData());
  const int rounds = std::stoi(args.at(2));
  for (int i = 0; i < rounds; ++i) {
    if (mutex.Wait(kLongWait) != WAIT_OBJECT_0) return 3;
    if (mutex.Wait(0) != WAIT_OBJECT_0) return 4;  // recursive
    const std::uint32_t value = *counter;
    // Gives other processes a chance to run between the read and the write, where a missing
    // exclusion would lose an update.
    std::this_thread::yield();
    *counter = value + 1;
    // Two waits took two levels, so both releases are needed before another process can get in.
    if (!mutex.Release() || !mutex.Release()) return 5;
  }
  return 0;
}

TEST(NamedMutex, IsRecursiveAndOnlyTheOwnerReleasesIt) {
  NamedMutex mutex;
  ASSERT_EQ(mutex.Create("Recursive"), ERROR_SUCCESS);
  EXPECT_FALSE(mutex.AlreadyExisted());
  EXPECT_FALSE(mutex.Release()) << "nobody owns it yet";
  ASSERT_EQ(mutex.Wait(0), WAIT_OBJECT_0);
  ASSERT_EQ(mutex.Wait(1000), WAIT_OBJECT_0);

  // A second thread is needed here: on the owning thread the wait would succeed as one more level.
  std::thread other([&] {
    NamedMutex second;
    ASSERT_EQ(second.Open("Recursive"), ERROR_SUCCESS);
    EXPECT_FALSE(second.Release()) << "a non-owner thread must not release it";
    EXPECT_FALSE(mutex.Release()) << "not through the owner's handle either";
    EXPECT_EQ(second.Wait(50), WAIT_TIMEOUT);
  });
  // Joined before the releases below, so both levels are held during the other thread's checks.
  other.join();

  EXPECT_TRUE(mutex.Release());
  EXPECT_EQ(SpawnChild("TryMutex", {"Recursive"}).Wait(kChildWait), kBusy) << "one level is still held";
  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());
  EXPECT_EQ(SpawnChild("TryMutex", {"Recursive"}).Wait(kChildWait), kAcquired);
}

TEST(NamedMutex, InitialOwnerHoldsItOnlyWhenItCreates) {
  NamedMutex first;
  ASSERT_EQ(first.Create("Owned", InitialOwner::Yes), ERROR_SUCCESS);
  EXPECT_EQ(SpawnChild("TryMutex", {"Owned"}).Wait(kChildWait), kBusy);

  // On the main thread Release would succeed, because that thread owns the mutex through `first`;
  // only another thread shows that Create gave no ownership.
  std::thread other([] {
    NamedMutex second;
    ASSERT_EQ(second.Create("Owned", InitialOwner::Yes), ERROR_SUCCESS);
    EXPECT_TRUE(second.AlreadyExisted());
    EXPECT_FALSE(second.Release()) << "the initial owner is ignored for an existing mutex";
  });
  other.join();
  EXPECT_TRUE(first.Release());
}

TEST(NamedMutex, ExcludesOtherProcesses) {
  NamedMutex mutex;
  FileMapping counter;
  ASSERT_EQ(mutex.Create("CounterLock"), ERROR_SUCCESS);
  ASSERT_EQ(counter.Create("Counter", 4096), ERROR_SUCCESS);
  std::vector<tamrel::testing::Process> children;
  for (int i = 0; i < 3; ++i) children.push_back(SpawnChild("CountUnderMutex", {"CounterLock", "Counter", "300"}));
  // The counter is read only after all children have ended, so no update is still to come.
  for (auto& child : children) EXPECT_EQ(child.Wait(60000), 0);
  MappedView view = counter.MapView(ViewAccess::Read);
  // 3 children times 300 rounds make 900; each lost update would leave the sum lower.
  EXPECT_EQ(*reinterpret_cast<const std::uint32_t*>(view.Data()), 900u);
}

TEST(NamedMutex, KilledOwnerLeavesItAbandonedAndTheNextWaiterOwnsIt) {
  NamedMutex mutex;
  Event ready;
  ASSERT_EQ(mutex.Create("Abandoned"), ERROR_SUCCESS);
  ASSERT_EQ(ready.Create("HolderReady", EventReset::Manual), ERROR_SUCCESS);
  auto holder = SpawnChild("HoldMutex", {"Abandoned", "HolderReady"});
  ASSERT_EQ(ready.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(mutex.Wait(0), WAIT_TIMEOUT);

  // The delay lets the main thread block in Wait first, so the kill happens under a sleeping
  // waiter.
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.Kill(9);
  });
  EXPECT_EQ(mutex.Wait(kLongWait), WAIT_ABANDONED_0) << "a waiter blocked at the time of the kill";
  killer.join();

  EXPECT_EQ(SpawnChild("TryMutex", {"Abandoned"}).Wait(kChildWait), kBusy) << "the waiter owns it now";
  // The abandoned mutex came with one level, whatever the dead owner held, so the second Release
  // fails.
  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());
  EXPECT_EQ(SpawnChild("TryMutex", {"Abandoned"}).Wait(kChildWait), kAcquired) << "abandoned once only";
}

TEST(NamedMutex, MultiObjectWaitNoticesAKilledOwner) {
  NamedMutex mutex;
  Event ready;
  Event never;
  ASSERT_EQ(mutex.Create("AbandonedAny"), ERROR_SUCCESS);
  ASSERT_EQ(ready.Create("HolderReady", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(never.Create("", EventReset::Manual), ERROR_SUCCESS);
  auto holder = SpawnChild("HoldMutex", {"AbandonedAny", "HolderReady"});
  ASSERT_EQ(ready.Wait(kLongWait), WAIT_OBJECT_0);
  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.Kill(9);
  });
  // The mutex has index 1, hence the + 1. `never` stays non-signalled, so the wait can end early
  // only by noticing the dead owner.
  EXPECT_EQ(WaitForAny({&never, &mutex}, kLongWait), WAIT_ABANDONED_0 + 1);
  killer.join();
  EXPECT_TRUE(mutex.Release());
}

TEST(NamedMutex, ThreadThatEndsHoldingItAbandonsIt) {
  NamedMutex mutex;
  ASSERT_EQ(mutex.Create("ThreadEnds"), ERROR_SUCCESS);
  std::thread owner([] {
    NamedMutex mine;
    ASSERT_EQ(mine.Open("ThreadEnds"), ERROR_SUCCESS);
    ASSERT_EQ(mine.Wait(0), WAIT_OBJECT_0);
    mine.Close();  // closing the handle does not give up ownership
  });
  owner.join();
  EXPECT_EQ(mutex.Wait(kLongWait), WAIT_ABANDONED_0);
  EXPECT_TRUE(mutex.Release());
}

TEST(NamedMutex, ClosedHandleKeepsTheOwnerUntilItEnds) {
  NamedMutex mutex;
  ASSERT_EQ(mutex.Create("ClosedWhileOwned"), ERROR_SUCCESS);
  Event closed;
  Event finish;
  ASSERT_EQ(closed.Create("", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(finish.Create("", EventReset::Manual), ERROR_SUCCESS);
  // The levels go 1 with the first Wait, still 1 after Close, 2 with the Wait after reopening, and
  // 1 after Release. The thread then holds that last level without any open handle.
  std::thread owner([&] {
    NamedMutex mine;
    ASSERT_EQ(mine.Open("ClosedWhileOwned"), ERROR_SUCCESS);
    ASSERT_EQ(mine.Wait(0), WAIT_OBJECT_0);
    mine.Close();
    // Reopened: the same ownership, released as usual.
    ASSERT_EQ(mine.Open("ClosedWhileOwned"), ERROR_SUCCESS);
    ASSERT_EQ(mine.Wait(0), WAIT_OBJECT_0);
    EXPECT_TRUE(mine.Release());
    mine.Close();
    closed.Set();
    // Keeps the thread alive while the main thread checks that the mutex is busy; its end would
    // turn busy into abandoned.
    finish.Wait(kLongWait);
  });
  ASSERT_EQ(closed.Wait(kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(mutex.Wait(0), WAIT_TIMEOUT) << "the thread still owns one level";
  EXPECT_EQ(SpawnChild("TryMutex", {"ClosedWhileOwned"}).Wait(kChildWait), kBusy);
  // Without this the join would last until the thread's own wait timed out.
  finish.Set();
  owner.join();
  EXPECT_EQ(mutex.Wait(kLongWait), WAIT_ABANDONED_0);
  EXPECT_TRUE(mutex.Release());
}

TEST(NamedMutex, EmptyHandleFails) {
  NamedMutex mutex;
  EXPECT_EQ(mutex.Wait(0), WAIT_FAILED);
  EXPECT_FALSE(mutex.Release());
  // A failed Open leaves the handle empty, as the next check confirms.
  EXPECT_EQ(mutex.Open("Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(mutex.IsValid());
}

}  // namespace
}  // namespace platform

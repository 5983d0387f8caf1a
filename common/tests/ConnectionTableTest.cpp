/*
 * Exercises the connection table through its own methods, through child processes and through a
 * raw view of its mapping. The fixture's table is the creator; its helpers register viewers and
 * change their slots as other programs would, under the table's lock. The usual path is to
 * register, set requests or activity stamps, call Rebalance and read the slots back. TestClock
 * drives the ages, so expiry needs no waiting. Children that hold the table or its lock signal an
 * event, for which the parent waits before it acts and later kills them.
 */
#include "common/ConnectionTable.h"

#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Tick.h"

namespace {

using namespace platform;
using tamrel::testing::SpawnChild;

constexpr int kChildWait = 60000;
constexpr DWORD kReadyWait = 30000;

// Child exit codes.
constexpr int kOk = 0;
constexpr int kFailed = 20;

// args: ready event. Creates the table, says so and hangs until killed.
TAMREL_CHILD(HoldCreator) {
  CConnectionTable table;
  Event ready;
  // The event is set only after Init succeeded, so a parent that has seen it knows that the
  // creator's place is taken.
  if (!table.Init(CConnectionTable::kCreator, 1000, 128) || ready.Open(args.at(0)) != ERROR_SUCCESS) return kFailed;
  ready.Set();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return kOk;
}

// args: ready event. Opens the table to read, takes its lock and hangs until killed.
TAMREL_CHILD(HoldLock) {
  CConnectionTable table;
  Event ready;
  // The lock is taken before the event is set and never released here, so the parent meets a held
  // lock and the kill leaves it abandoned.
  if (!table.Init(CConnectionTable::kReadOnly, 0, 0) || !table.Lock() || ready.Open(args.at(0)) != ERROR_SUCCESS) {
    return kFailed;
  }
  ready.Set();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return kOk;
}

// args: address, count. Registers ports 1 to count of the address, each through its own open,
// as a viewer's program does.
TAMREL_CHILD(RegisterViewers) {
  const int address = std::stoi(args.at(0));
  const int count = std::stoi(args.at(1));
  for (int port = 1; port <= count; ++port) {
    // The object ends with each pass, yet its slot has to stay: the parent counts the
    // registrations after this process has exited.
    CConnectionTable table;
    if (!table.Init(CConnectionTable::kRegister, address, port) || table.Status() != CConnectionTable::kDone) {
      return kFailed;
    }
  }
  return kOk;
}

// The creator of each test, with helpers that act as the viewers' programs.
class ConnectionTableTest : public ::testing::Test {
 protected:
  void CreateTable(int budget) {
    ASSERT_TRUE(m_table.Init(CConnectionTable::kCreator, 1000, budget));
    ASSERT_EQ(m_table.Status(), CConnectionTable::kCreated);
  }

  int RegisterViewer(DWORD address, WORD port) {
    EXPECT_TRUE(m_table.Register(address, port));
    EXPECT_TRUE(m_table.Lock());
    const int index = m_table.FindSlot(address, port, true);
    m_table.Unlock();
    return index;
  }

  ConnectionSlot Slot(int index) {
    ConnectionSlot slot;
    EXPECT_TRUE(m_table.Lock());
    EXPECT_TRUE(m_table.ReadSlot(index, slot));
    m_table.Unlock();
    return slot;
  }

  // Reads, changes and writes the slot back within one hold of the lock, so the other fields keep
  // their values. The change is a plain function pointer, to which a capturing lambda does not
  // convert; what it needs comes in through value.
  void Update(int index, void (*change)(ConnectionSlot&, std::int32_t), std::int32_t value) {
    ASSERT_TRUE(m_table.Lock());
    ConnectionSlot slot;
    ASSERT_TRUE(m_table.ReadSlot(index, slot));
    change(slot, value);
    ASSERT_TRUE(m_table.WriteSlot(index, slot));
    m_table.Unlock();
  }

  void SetRequest(int index, std::int32_t request) {
    Update(index, [](ConnectionSlot& s, std::int32_t v) { s.requested = v; }, request);
  }

  ConnectionTableHeader Header() {
    ConnectionTableHeader header;
    EXPECT_TRUE(m_table.Lock());
    EXPECT_TRUE(m_table.ReadHeader(header));
    m_table.Unlock();
    return header;
  }

  CConnectionTable m_table;
};

TEST(ConnectionSlotLayout, FieldsLieAtTheirOffsetsLittleEndian) {
  ConnectionSlot slot;
  slot.used = 1;
  slot.address = 0x0100007F;
  slot.port = 0x1F90;
  slot.requested = -2;
  slot.granted = 0x01020304;
  slot.measured = 300;
  slot.lastActivity = 0xA1B2C3D4;
  // Seven fields of 4 bytes make 28. The port 0x1F90 is stored as 90 1F with two zero bytes after
  // it, -2 as FE FF FF FF, and 300 (0x12C) as 2C 01 00 00.
  const ConnectionSlotBytes expected = {0x01, 0, 0, 0, 0x7F, 0x00, 0x00, 0x01, 0x90, 0x1F, 0, 0, 0xFE, 0xFF,
                                        0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x2C, 0x01, 0, 0, 0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(EncodeConnectionSlot(slot), expected);
  const ConnectionSlot back = DecodeConnectionSlot(expected.data());
  EXPECT_EQ(EncodeConnectionSlot(back), expected);

  // The header uses the same 28 bytes as a slot and lies in the place of slot 0, which is why
  // viewers start at slot 1.
  ConnectionTableHeader header{200, 7, 3};
  const ConnectionSlotBytes headerBytes = {200, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0, 0,
                                           0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(EncodeConnectionTableHeader(header), headerBytes);
  EXPECT_EQ(DecodeConnectionTableHeader(headerBytes.data()).highWater, 7u);
}

TEST(ConnectionTable, MappingHoldsAtLeastTheTwoHundredSlots) {
  struct Case {
    int maxUsers;
    std::size_t bytes;
  };
  // Sizes are slots times 28 bytes: 50, 0 and -5 are raised to 200 slots (5600), 1000 gives 28000,
  // and the largest int is held at 65536 slots. The header's capacity stays 200 in all these
  // cases.
  for (const Case& c : {Case{50, 5600}, Case{0, 5600}, Case{-5, 5600}, Case{200, 5600}, Case{1000, 28000},
                        Case{0x7FFFFFFF, 65536u * 28}}) {
    CConnectionTable table;
    ASSERT_TRUE(table.Create(c.maxUsers, 128)) << c.maxUsers;
    EXPECT_EQ(table.MappingSize(), c.bytes) << c.maxUsers;
    ASSERT_TRUE(table.Lock());
    ConnectionTableHeader header;
    ASSERT_TRUE(table.ReadHeader(header));
    EXPECT_EQ(header.capacity, 200u);
    EXPECT_EQ(header.highWater, 0u);
    EXPECT_EQ(header.firstUsed, 0u);
    table.Unlock();
    // A reader sees the creator's size.
    CConnectionTable reader;
    ASSERT_TRUE(reader.Init(CConnectionTable::kReadOnly, 0, 0));
    EXPECT_EQ(reader.MappingSize(), c.bytes);
  }
}

TEST_F(ConnectionTableTest, RebalanceGivesAMaxMinFairShare) {
  struct Case {
    int budget;
    std::vector<std::int32_t> requests;
    std::vector<std::int32_t> grants;
  };
  // Requests below the equal share are met in full, and what they leave goes to the others. With
  // 90 for {20, 20, 50, 50} the share is 22, both 20s are met, and the remaining 50 is split into
  // 25 and 25. With the floor of 1, five viewers on a budget of 2 get 5 together, so the grants
  // can exceed the budget.
  const Case cases[] = {
      {100, {10, 30, 100}, {10, 30, 60}},
      {100, {25, 25, 25, 25}, {25, 25, 25, 25}},
      {2, {10, 10, 10, 10, 10}, {1, 1, 1, 1, 1}},  // the share is never below 1
      {100, {10, 40, 40}, {10, 40, 40}},           // never more than asked for
      {100, {-50, 100, 100}, {0, 50, 50}},         // a negative request gives nothing back
      {100, {5000, 10}, {90, 10}},
      {100, {0, 100}, {0, 100}},
      {90, {20, 20, 50, 50}, {20, 20, 25, 25}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(m_table.Init(CConnectionTable::kCreator, 1000, c.budget));
    std::vector<int> slots;
    for (std::size_t i = 0; i < c.requests.size(); ++i) {
      // The ports differ because address and port together identify a viewer; with equal ones the
      // second call would find the first slot and overwrite its request.
      slots.push_back(RegisterViewer(0x0100007F, static_cast<WORD>(1000 + i)));
      SetRequest(slots.back(), c.requests[i]);
    }
    ASSERT_TRUE(m_table.Rebalance());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      EXPECT_EQ(Slot(slots[i]).granted, c.grants[i]) << "budget " << c.budget << ", slot " << i;
    }
    m_table.Close();
  }
}

TEST_F(ConnectionTableTest, RegistrationFillsTheLowestFreeSlotAndMovesTheHeader) {
  CreateTable(128);
  EXPECT_TRUE(m_table.Register(0x0A000001, 0)) << "port 0 registers nothing";
  EXPECT_EQ(Header().highWater, 0u);

  {
    // 0 is the stamp that never ages, so a viewer registered at tick 0 must not get it.
    TestClock clock(0);  // a tick of 0 is stamped as 1
    EXPECT_EQ(RegisterViewer(0x0A000001, 8080), 1);
  }
  EXPECT_EQ(Slot(1).lastActivity, 1u);
  EXPECT_EQ(m_table.RegisteredSlot(), 1);
  EXPECT_EQ(m_table.RegisteredPort(), 8080);
  EXPECT_EQ(RegisterViewer(0x0A000002, 8080), 2);

  EXPECT_TRUE(m_table.Register(0x0A000001, 8080));
  EXPECT_EQ(m_table.Status(), CConnectionTable::kAlreadyRegistered);
  EXPECT_EQ(Header().highWater, 3u) << "the second registration took no slot";
  EXPECT_EQ(Header().firstUsed, 1u);
}

TEST_F(ConnectionTableTest, SilentSlotsExpireAfterSixtySeconds) {
  TestClock clock(100000);
  CreateTable(128);
  struct Case {
    DWORD age;
    bool freed;
  };
  // The limit is exclusive: with the clock at 100000, a stamp of 40000 (age 60000) stays and 39999
  // (age 60001) is freed.
  const Case cases[] = {{0, false}, {60000, false}, {60001, true}, {61000, true}};
  std::vector<int> slots;
  for (const Case& c : cases) {
    slots.push_back(RegisterViewer(0x0A000001, static_cast<WORD>(2000 + slots.size())));
    Update(slots.back(), [](ConnectionSlot& s, std::int32_t v) { s.lastActivity = static_cast<DWORD>(v); },
           static_cast<std::int32_t>(clock.Now() - c.age));
  }
  const int silent = RegisterViewer(0x0A000009, 9);
  Update(silent, [](ConnectionSlot& s, std::int32_t) { s.lastActivity = 0; }, 0);
  Update(silent, [](ConnectionSlot& s, std::int32_t v) { s.measured = v; }, 77);

  ASSERT_TRUE(m_table.Rebalance());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const ConnectionSlot slot = Slot(slots[i]);
    EXPECT_EQ(slot.used == 0, cases[i].freed) << "age " << cases[i].age;
    if (cases[i].freed) {
      EXPECT_EQ(slot.address | slot.port, 0u);
    }
  }
  clock.Advance(10 * 60000);
  ASSERT_TRUE(m_table.Rebalance());
  EXPECT_EQ(Slot(silent).used, 1) << "a last activity of 0 never ages";
}

TEST_F(ConnectionTableTest, FullTableRefusesAndAReusedSlotStartsClean) {
  TestClock clock(5000);
  CreateTable(1000);
  for (int port = 1; port <= kConnectionLastSlot; ++port) {
    ASSERT_TRUE(m_table.Register(0x0A000001, static_cast<WORD>(port))) << port;
  }
  // The 200 slots include the header's place, so 199 viewers fill the table, although CreateTable
  // asked for a mapping of 1000 slots.
  EXPECT_FALSE(m_table.Register(0x0A000002, 1)) << "all 199 viewer slots are used";
  EXPECT_EQ(Header().highWater, 200u);

  // Every viewer but the one in slot 7 keeps its slot alive; slot 7 had a grant and a rate.
  for (int i = 1; i <= kConnectionLastSlot; ++i) {
    // Stamped 0, these slots never expire, so after the clock moves only slot 7 can become free.
    if (i != 7) Update(i, [](ConnectionSlot& s, std::int32_t) { s.lastActivity = 0; }, 0);
  }
  SetRequest(7, 400);
  Update(7, [](ConnectionSlot& s, std::int32_t v) { s.measured = v; }, 321);
  ASSERT_TRUE(m_table.Rebalance());
  // Needed so that the zero grant checked after the reuse shows clearing, not a grant that was
  // never made.
  ASSERT_GT(Slot(7).granted, 0);
  clock.Advance(60001);
  ASSERT_TRUE(m_table.Rebalance());
  ASSERT_EQ(Slot(7).used, 0);

  EXPECT_EQ(RegisterViewer(0x0A000002, 1), 7);
  const ConnectionSlot reused = Slot(7);
  EXPECT_EQ(reused.requested, 0);
  EXPECT_EQ(reused.granted, 0);
  EXPECT_EQ(reused.measured, 0);
  EXPECT_EQ(reused.lastActivity, clock.Now());
}

TEST_F(ConnectionTableTest, IndexesReadFromTheTableAreClamped) {
  CreateTable(100);
  const int slot = RegisterViewer(0x0A000001, 80);
  SetRequest(slot, 500);
  FileMapping raw;
  ASSERT_EQ(raw.Open(kConnectionTableMapping, ViewAccess::ReadWrite), ERROR_SUCCESS);
  MappedView view = raw.MapView(ViewAccess::ReadWrite);
  struct Case {
    std::uint32_t highWater, firstUsed;
  };
  // The indexes lie outside the 200 slots, or firstUsed points at the header's own place 0. The
  // viewer in slot 1 must still be found, or Rebalance would pass over its request of 500 against
  // a budget of 100 and Register would take a second slot for it.
  for (const Case& c : {Case{0xFFFFFFFF, 0xFFFFFFFF}, Case{0xFFFFFFFF, 0}, Case{5000, 1}, Case{2, 0}}) {
    const ConnectionSlotBytes header = EncodeConnectionTableHeader({200, c.highWater, c.firstUsed});
    std::copy(header.begin(), header.end(), view.WritableData());
    ASSERT_TRUE(m_table.Rebalance());
    EXPECT_EQ(Slot(slot).granted, 100) << c.highWater << " " << c.firstUsed;
    EXPECT_TRUE(m_table.Register(0x0A000001, 80));
    EXPECT_EQ(m_table.Status(), CConnectionTable::kAlreadyRegistered) << c.highWater << " " << c.firstUsed;
  }
}

TEST_F(ConnectionTableTest, BudgetIsSetAndReadUnderTheLock) {
  CreateTable(128);
  EXPECT_EQ(m_table.GetBudget(), 128);
  EXPECT_TRUE(m_table.SetBudget(64));
  EXPECT_EQ(m_table.GetBudget(), 64);

  CConnectionTable closed;
  EXPECT_FALSE(closed.SetBudget(10));
  EXPECT_EQ(closed.Status(), CConnectionTable::kLockFailed);
  EXPECT_EQ(closed.GetBudget(), 0);
  EXPECT_FALSE(closed.Rebalance());
  // 0 can stand for "no such slot" because index 0 belongs to the header.
  EXPECT_EQ(closed.FindSlot(1, 1, false), 0);
}

TEST(ConnectionTable, UnknownModesAndPortsAreRefused) {
  CConnectionTable table;
  EXPECT_FALSE(table.Init(4, 0, 0));
  EXPECT_EQ(table.Status(), CConnectionTable::kUnknownMode);
  // A port has 16 bits: 70000 cut to a WORD would become 4464, so it is refused instead of
  // registered as another port. The mode is kept even though Init fails.
  EXPECT_FALSE(table.Init(CConnectionTable::kRegister, 1, 70000));
  EXPECT_EQ(table.Status(), CConnectionTable::kUnknownMode);
  EXPECT_EQ(table.Mode(), CConnectionTable::kRegister);
}

TEST(ConnectionTable, ClientsOpenedBeforeTheCreatorFailWithStatus3) {
  CConnectionTable viewer;
  EXPECT_FALSE(viewer.Init(CConnectionTable::kRegister, 0x0A000001, 80));
  EXPECT_EQ(viewer.Status(), CConnectionTable::kLockFailed);
  EXPECT_FALSE(viewer.HasView());
  CConnectionTable reader;
  EXPECT_FALSE(reader.Init(CConnectionTable::kReadOnly, 0, 0));
  EXPECT_EQ(reader.Status(), CConnectionTable::kLockFailed);

  CConnectionTable creator;
  ASSERT_TRUE(creator.Init(CConnectionTable::kCreator, 1000, 128));
  EXPECT_TRUE(viewer.Init(CConnectionTable::kRegister, 0x0A000001, 80));
  EXPECT_EQ(viewer.Status(), CConnectionTable::kDone);
}

TEST(ConnectionTable, OneCreatorAtATimeAndAKilledCreatorLeavesNoTrace) {
  Event ready;
  ASSERT_EQ(ready.Create("CreatorReady", EventReset::Manual), ERROR_SUCCESS);
  auto holder = SpawnChild("HoldCreator", {"CreatorReady"});
  ASSERT_EQ(ready.Wait(kReadyWait), WAIT_OBJECT_0);

  CConnectionTable second;
  EXPECT_FALSE(second.Init(CConnectionTable::kCreator, 1000, 128));
  EXPECT_EQ(second.Status(), CConnectionTable::kCreatorExists);
  EXPECT_FALSE(second.HasView()) << "a second creator works without a table";

  // Signal 9 ends the child without running its destructors, so the creator's place has to come
  // free through the system alone.
  holder.Kill(9);
  EXPECT_TRUE(second.Init(CConnectionTable::kCreator, 1000, 128));
  EXPECT_EQ(second.Status(), CConnectionTable::kCreated);
}

TEST(ConnectionTable, ViewersRegisteringFromSeveralProcessesGetDistinctSlots) {
  CConnectionTable creator;
  ASSERT_TRUE(creator.Init(CConnectionTable::kCreator, 1000, 128));
  constexpr int kProcesses = 4;
  constexpr int kEach = 45;
  std::vector<tamrel::testing::Process> children;
  // The children are all started before the first wait, so their registrations can overlap. Four
  // addresses with 45 ports give 180 distinct viewers, which fit into the 199 slots.
  for (int i = 1; i <= kProcesses; ++i) {
    children.push_back(SpawnChild("RegisterViewers", {std::to_string(i), std::to_string(kEach)}));
  }
  for (auto& child : children) EXPECT_EQ(child.Wait(kChildWait), kOk);

  ASSERT_TRUE(creator.Lock());
  std::set<std::pair<DWORD, WORD>> seen;
  for (int i = 1; i <= kConnectionLastSlot; ++i) {
    ConnectionSlot slot;
    ASSERT_TRUE(creator.ReadSlot(i, slot));
    if (slot.used) seen.insert({slot.address, slot.port});
  }
  ConnectionTableHeader header;
  ASSERT_TRUE(creator.ReadHeader(header));
  creator.Unlock();
  // Two processes writing the same slot would leave fewer than 180 pairs; a viewer stored twice
  // would vanish in the set but push highWater past 181.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kProcesses * kEach));
  EXPECT_EQ(header.highWater, static_cast<std::uint32_t>(kProcesses * kEach + 1));
  EXPECT_EQ(header.firstUsed, 1u);
}

TEST(ConnectionTable, LockOfAKilledHolderIsTakenAsAbandoned) {
  CConnectionTable creator;
  ASSERT_TRUE(creator.Init(CConnectionTable::kCreator, 1000, 100));
  Event ready;
  ASSERT_EQ(ready.Create("LockReady", EventReset::Manual), ERROR_SUCCESS);
  auto holder = SpawnChild("HoldLock", {"LockReady"});
  ASSERT_EQ(ready.Wait(kReadyWait), WAIT_OBJECT_0);

  // Register and Rebalance both need the lock, so they fail while the child has it.
  EXPECT_FALSE(creator.Register(0x0A000001, 80)) << "the lock is held elsewhere";
  EXPECT_EQ(creator.Status(), CConnectionTable::kLockFailed);
  EXPECT_FALSE(creator.Rebalance());

  holder.Kill(9);
  ASSERT_TRUE(creator.Register(0x0A000001, 80));
  EXPECT_EQ(creator.Status(), CConnectionTable::kDone);
  EXPECT_TRUE(creator.Rebalance());
  EXPECT_TRUE(creator.Lock());
  // Slot 1 shows that the refused attempt took no slot, and neither did the child that opened the
  // table to read.
  EXPECT_EQ(creator.FindSlot(0x0A000001, 80, true), 1);
  creator.Unlock();
}

}  // namespace

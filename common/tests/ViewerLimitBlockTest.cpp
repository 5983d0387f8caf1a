/*
 * Checks a small shared-memory block, kept per device and input, from both sides: the tests write
 * it through CViewerLimitBlock, while child processes open the raw mapping or hold the mutex by
 * name. A child reports through its exit code, 0 for a match and 20 to 22 for the step that
 * failed. Tests that create a block use their own device numbers, 3 to 6, so no test meets
 * another's leftovers.
 */
#include "common/ViewerLimitBlock.h"

#include <thread>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/kernel/Event.h"

namespace {

using namespace platform;
using tamrel::testing::SpawnChild;

constexpr int kChildWait = 60000;

// args: device, input, expected value. Reads the block as a frame program does: 0 when the
// first field holds the value and the second 0.
TAMREL_CHILD(ReadViewerLimit) {
  const int device = std::stoi(args.at(0));
  const int input = std::stoi(args.at(1));
  FileMapping mapping;
  if (mapping.Open(ViewerLimitMappingName(device, input), ViewAccess::Read) != ERROR_SUCCESS) return 20;
  MappedView view = mapping.MapView(ViewAccess::Read);
  if (!view.IsValid() || view.Size() < 8) return 21;
  const std::uint8_t* p = view.Data();
  // Puts the value together lowest byte first: 04 03 02 01 reads as 0x01020304. The top byte is
  // widened to unsigned before the shift, because 0x80 or more shifted by 24 does not fit a signed
  // int.
  const std::uint32_t value = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  const std::uint32_t unused = p[4] | p[5] | p[6] | p[7];
  return value == std::stoul(args.at(2)) && unused == 0 ? 0 : 22;
}

// args: device, input, ready event. Takes the block's mutex and hangs until killed.
TAMREL_CHILD(HoldViewerLimitMutex) {
  NamedMutex mutex;
  Event ready;
  // The event is opened before the mutex is waited for, and is set only once the mutex is held, so
  // a test that sees the event knows the mutex is taken.
  if (mutex.Create(ViewerLimitMutexName(std::stoi(args.at(0)), std::stoi(args.at(1)))) != ERROR_SUCCESS ||
      ready.Open(args.at(2)) != ERROR_SUCCESS || mutex.Wait(10000) != WAIT_OBJECT_0) {
    return 20;
  }
  ready.Set();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 0;
}

TEST(ViewerLimitBlock, NamesCarryDeviceAndInput) {
  EXPECT_EQ(ViewerLimitMutexName(3, 1), "M2CC0E860-7B5A-11d4-BE18-00D0B75DC1D3-D3-V1");
  EXPECT_EQ(ViewerLimitMappingName(21, 2), "2CC0E860-7B5A-11d4-BE18-00D0B75DC1D3-D21-V2");
}

TEST(ViewerLimitBlock, EachInputHasItsOwnBlockReadingZeroUntilSet) {
  CViewerLimitBlock first;
  CViewerLimitBlock second;
  ASSERT_TRUE(first.Create(3, 1));
  ASSERT_TRUE(second.Create(3, 2));
  EXPECT_EQ(SpawnChild("ReadViewerLimit", {"3", "1", "0"}).Wait(kChildWait), 0);

  // Four different bytes, so a swapped byte order would show in the child's reading.
  ASSERT_TRUE(first.SetValue(0x01020304));
  ASSERT_TRUE(second.SetValue(7));
  EXPECT_EQ(SpawnChild("ReadViewerLimit", {"3", "1", std::to_string(0x01020304)}).Wait(kChildWait), 0);
  EXPECT_EQ(SpawnChild("ReadViewerLimit", {"3", "2", "7"}).Wait(kChildWait), 0);

  // Creating the block again clears it.
  CViewerLimitBlock again;
  ASSERT_TRUE(again.Create(3, 2));
  EXPECT_EQ(SpawnChild("ReadViewerLimit", {"3", "2", "0"}).Wait(kChildWait), 0);
}

TEST(ViewerLimitBlock, BlockThatIsNotOpenWritesNothing) {
  CViewerLimitBlock never;
  EXPECT_FALSE(never.SetValue(5));
  CViewerLimitBlock closed;
  ASSERT_TRUE(closed.Create(4, 1));
  closed.Close();
  EXPECT_FALSE(closed.IsOpen());
  EXPECT_FALSE(closed.SetValue(5));
  closed.Close();  // a second close is harmless
}

TEST(ViewerLimitBlock, ForeignMappingTooSmallIsRefused) {
  FileMapping squatter;
  // Four bytes hold only half of the two 32-bit fields, so Create must fail and leave the block
  // closed.
  ASSERT_EQ(squatter.Create(ViewerLimitMappingName(5, 1), 4), ERROR_SUCCESS);
  CViewerLimitBlock block;
  EXPECT_FALSE(block.Create(5, 1));
  EXPECT_FALSE(block.IsOpen());
  EXPECT_FALSE(block.SetValue(1));
}

TEST(ViewerLimitBlock, BusyMutexRefusesAndAKilledHolderLeavesItUsable) {
  CViewerLimitBlock block;
  ASSERT_TRUE(block.Create(6, 1));
  Event ready;
  // Created before the child starts, because the child only opens it.
  ASSERT_EQ(ready.Create("LimitHolderReady", EventReset::Manual), ERROR_SUCCESS);
  auto holder = SpawnChild("HoldViewerLimitMutex", {"6", "1", "LimitHolderReady"});
  ASSERT_EQ(ready.Wait(30000), WAIT_OBJECT_0);

  EXPECT_FALSE(block.SetValue(9)) << "the mutex is not free within 10 s";

  // The holder dies without releasing, so the next wait finds the mutex abandoned.
  holder.Kill(9);
  EXPECT_TRUE(block.SetValue(9)) << "an abandoned mutex counts as taken";
  EXPECT_EQ(SpawnChild("ReadViewerLimit", {"6", "1", "9"}).Wait(kChildWait), 0);
}

}  // namespace

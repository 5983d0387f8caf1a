/*
 * Tests that a mapping shares its bytes between processes, keeps the size its creator gave it,
 * lasts as long as some handle or view holds it, and enforces its access mode. Content is checked
 * with a byte pattern computed from index and seed, so writer and checker need to agree only on
 * the seed. Events order the main test: the child fills the mapping and sets one, then stays alive
 * until the parent sets the other.
 */
#include "platform/kernel/FileMapping.h"

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "KernelTestRoles.h"
#include "TestSupport.h"
#include "platform/kernel/Event.h"

namespace platform {
namespace {

using platform::testing::kLongWait;
// 12411 bytes, deliberately not a multiple of 4096, so a size rounded up to whole pages would fail
// the size checks.
constexpr std::size_t kSize = 3 * 4096 + 123;

// The result wraps at 256: index 40 with seed 1 gives 281 & 0xFF = 25. Seeds 1 and 2 differ at
// every index, so old content cannot pass for new.
std::uint8_t Pattern(std::size_t i, int seed) { return static_cast<std::uint8_t>((i * 7 + seed) & 0xFF); }

// args: mapping, ready event, done event. Creates and fills the mapping, says so, and ends
// when told, leaving the content to whoever else holds it.
TAMREL_CHILD(WriteMapping) {
  FileMapping mapping;
  Event ready;
  Event done;
  // The events are opened, not created, so the parent must have created both before it starts this
  // child.
  if (mapping.Create(args.at(0), kSize) != ERROR_SUCCESS || ready.Open(args.at(1)) != ERROR_SUCCESS ||
      done.Open(args.at(2)) != ERROR_SUCCESS) {
    return 2;
  }
  MappedView view = mapping.MapView(ViewAccess::ReadWrite);
  for (std::size_t i = 0; i < kSize; ++i) view.WritableData()[i] = Pattern(i, 1);
  ready.Set();
  // The mapping and the view stay open during this wait, which lets the parent open the mapping by
  // name before the creator ends.
  return done.Wait(kLongWait) == WAIT_OBJECT_0 ? 0 : 3;
}

// args: mapping, seed. Checks the content the parent wrote.
TAMREL_CHILD(CheckMapping) {
  FileMapping mapping;
  if (mapping.Open(args.at(0), ViewAccess::Read) != ERROR_SUCCESS) return 2;
  if (mapping.Size() != kSize) return 3;
  MappedView view = mapping.MapView(ViewAccess::Read);
  const int seed = std::stoi(args.at(1));
  for (std::size_t i = 0; i < kSize; ++i) {
    if (view.Data()[i] != Pattern(i, seed)) return 4;
  }
  return 0;
}

bool HasPattern(const MappedView& view, int seed) {
  for (std::size_t i = 0; i < view.Size(); ++i) {
    if (view.Data()[i] != Pattern(i, seed)) return false;
  }
  return true;
}

TEST(FileMapping, ContentCrossesProcessesAndLivesWhileAnyHolderLives) {
  Event ready;
  Event done;
  ASSERT_EQ(ready.Create("Ready", EventReset::Manual), ERROR_SUCCESS);
  ASSERT_EQ(done.Create("Done", EventReset::Manual), ERROR_SUCCESS);
  auto writer = tamrel::testing::SpawnChild("WriteMapping", {"Frames", "Ready", "Done"});
  ASSERT_EQ(ready.Wait(kLongWait), WAIT_OBJECT_0);

  FileMapping mapping;
  ASSERT_EQ(mapping.Open("Frames", ViewAccess::Read), ERROR_SUCCESS);
  EXPECT_EQ(mapping.Size(), kSize) << "an opener learns the creator's size";
  MappedView view = mapping.MapView(ViewAccess::Read);
  ASSERT_TRUE(view.IsValid());
  EXPECT_EQ(view.WritableData(), nullptr);
  EXPECT_TRUE(HasPattern(view, 1)) << "a second process sees what the first wrote";

  done.Set();
  // Once the child has ended, the parent's handle and view are what keep the content.
  ASSERT_EQ(writer.Wait(30000), 0);
  mapping.Close();  // the view alone keeps it now
  EXPECT_TRUE(HasPattern(view, 1));
  FileMapping reopened;
  // The 16 is ignored because the view still holds the mapping, so the name leads to the existing
  // one.
  ASSERT_EQ(reopened.Create("Frames", 16), ERROR_SUCCESS);
  EXPECT_TRUE(reopened.AlreadyExisted());
  EXPECT_EQ(reopened.Size(), kSize) << "an existing mapping keeps its size";

  MappedView writable = reopened.MapView(ViewAccess::ReadWrite);
  for (std::size_t i = 0; i < kSize; ++i) writable.WritableData()[i] = Pattern(i, 2);
  EXPECT_TRUE(HasPattern(view, 2)) << "views of one mapping share their bytes";
  EXPECT_EQ(tamrel::testing::SpawnChild("CheckMapping", {"Frames", "2"}).Wait(30000), 0);

  // Both views and the handle must go before the Open below; one left over would keep the name
  // alive.
  view.Unmap();
  writable.Unmap();
  reopened.Close();
  FileMapping fresh;
  EXPECT_EQ(fresh.Open("Frames", ViewAccess::Read), ERROR_FILE_NOT_FOUND) << "the last holder is gone";
}

TEST(FileMapping, AccessAndSizeAreChecked) {
  FileMapping mapping;
  EXPECT_EQ(mapping.Create("Zero", 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(mapping.Create("Huge", FileMapping::kMaxSize + 1), ERROR_INVALID_PARAMETER);
  LONG error = 0;
  EXPECT_FALSE(mapping.MapView(ViewAccess::Read, &error).IsValid());
  EXPECT_EQ(error, ERROR_INVALID_HANDLE);

  ASSERT_EQ(mapping.Create("Small", 10), ERROR_SUCCESS);
  FileMapping reader;
  ASSERT_EQ(reader.Open("Small", ViewAccess::Read), ERROR_SUCCESS);
  EXPECT_EQ(reader.Size(), 10u);
  // The handle was opened for reading, so it cannot give a writable view even though the creator's
  // handle could.
  EXPECT_FALSE(reader.MapView(ViewAccess::ReadWrite, &error).IsValid());
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  MappedView view = reader.MapView(ViewAccess::Read, &error);
  ASSERT_TRUE(view.IsValid());
  EXPECT_EQ(view.Size(), 10u);
  EXPECT_EQ(std::memcmp(view.Data(), "\0\0\0\0\0\0\0\0\0\0", 10), 0);
}

TEST(FileMapping, ReadViewRejectsWrites) {
  FileMapping mapping;
  ASSERT_EQ(mapping.Create("", 4096), ERROR_SUCCESS);
  MappedView view = mapping.MapView(ViewAccess::Read);
  ASSERT_TRUE(view.IsValid());
  // EXPECT_DEATH runs the write in a child process, so the fault does not end the test program.
  // The volatile access keeps the compiler from dropping a store whose result is not used.
  EXPECT_DEATH(const_cast<volatile std::uint8_t*>(view.Data())[0] = 1, "");
}

}  // namespace
}  // namespace platform

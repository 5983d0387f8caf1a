// The channel between processes, and what a process killed in the middle of its work leaves.
#include "framechannel/FrameChannel.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ChannelTestSupport.h"
#include "TestSupport.h"
#include "platform/kernel/Event.h"

namespace {

using namespace framechannel_testing;
using platform::DWORD;
using platform::Event;
using platform::EventReset;
using tamrel::testing::SpawnChild;

constexpr DWORD kLongWait = 20000;
constexpr int kChildWait = 30000;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// args: ready event, seed, "hold" or "end". Writes one frame and says so; with "hold" it then
// waits for the go event, takes both channel locks as if killed in the middle of the next write,
// and sets the held event. Then it waits to be killed.
TAMREL_CHILD(ChannelWriter) {
  Event ready;
  if (ready.Open(args.at(0)) != platform::ERROR_SUCCESS) return 2;
  CFrameChannel writer(FrameChannelRole::Writer);
  if (!writer.Open(kDevice, kSource)) return 10 + writer.Status();
  const auto frame = PatternFrame(kWidth, kHeight, 4, std::stoi(args.at(1)));
  if (!writer.Write(frame.data(), kWidth, kHeight, 4)) return 3;
  Event go;
  Event held;
  if (args.at(2) == "hold") {
    if (go.Open("ChannelGo") != platform::ERROR_SUCCESS || held.Open("ChannelHeld") != platform::ERROR_SUCCESS) {
      return 6;
    }
    ready.Set();
    if (go.Wait(kLongWait) != platform::WAIT_OBJECT_0) return 7;
    if (!(writer.Lock() && writer.RemapData(DataLockAfter::Hold))) return 4;
    held.Set();
  } else {
    ready.Set();
  }
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 5;
}

// args: ready event. Opens the channel and takes both its locks as if killed in a copy-out.
TAMREL_CHILD(ChannelReaderHoldingLocks) {
  Event ready;
  if (ready.Open(args.at(0)) != platform::ERROR_SUCCESS) return 2;
  CFrameChannel reader(FrameChannelRole::Reader);
  if (!reader.Open(kDevice, kSource)) return 10 + reader.Status();
  if (!reader.Lock() || !reader.RemapData(DataLockAfter::Hold) || reader.PixelBlock() == nullptr) return 3;
  ready.Set();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 4;
}

// args: seed. Reads the frame the parent wrote.
TAMREL_CHILD(ChannelReaderChecks) {
  CFrameChannel reader(FrameChannelRole::Reader);
  if (!reader.Open(kDevice, kSource)) return 10 + reader.Status();
  DWORD stamp = 0;
  const ReadResult r = ReadAll(reader, stamp);
  if (!r.ok) return 20 + r.status;
  return r.pixels == PatternFrame(kWidth, kHeight, 4, std::stoi(args.at(0))) ? 0 : 3;
}

tamrel::testing::Process StartWriter(Event& ready, int seed, const char* mode) {
  ready.Reset();
  auto child = SpawnChild("ChannelWriter", {"ChannelReady", std::to_string(seed), mode});
  EXPECT_EQ(ready.Wait(kLongWait), platform::WAIT_OBJECT_0) << "the writer did not come up";
  return child;
}

TEST(FrameChannelProcesses, FramesCrossFromTheWriterProcessToReaderProcesses) {
  Event ready;
  ASSERT_EQ(ready.Create("ChannelReady", EventReset::Manual), platform::ERROR_SUCCESS);
  auto writer = StartWriter(ready, 11, "end");
  CFrameChannel reader(FrameChannelRole::Reader);
  ASSERT_TRUE(reader.Open(kDevice, kSource)) << reader.Status();
  DWORD stamp = 0;
  const ReadResult r = ReadAll(reader, stamp);
  ASSERT_TRUE(r.ok) << r.status;
  EXPECT_EQ(r.pixels, PatternFrame(kWidth, kHeight, 4, 11));

  CFrameChannel second(FrameChannelRole::Writer);
  EXPECT_FALSE(second.Open(kDevice, kSource));
  EXPECT_EQ(second.Status(), CFrameChannel::kStatusOtherWriter) << "the writer in the other process lives";

  writer.Kill(9);
  writer.Wait(kChildWait);
  EXPECT_FALSE(ReadAll(reader, stamp).ok);
  EXPECT_EQ(reader.Status(), CFrameChannel::kStatusNoNewerFrame) << "a reader whose writer is gone keeps its frame";
}

// A writer killed in the middle of a write (both locks held), with or without a reader that
// keeps the channel's objects alive, stops neither the readers nor the next writer.
TEST(FrameChannelProcesses, KilledWriterDoesNotStopANewWriterOfTheSameSource) {
  Event ready, go, held;
  ASSERT_EQ(ready.Create("ChannelReady", EventReset::Manual), platform::ERROR_SUCCESS);
  ASSERT_EQ(go.Create("ChannelGo", EventReset::Manual), platform::ERROR_SUCCESS);
  ASSERT_EQ(held.Create("ChannelHeld", EventReset::Manual), platform::ERROR_SUCCESS);
  for (const bool readerStays : {true, false}) {
    SCOPED_TRACE(readerStays ? "a reader holds the channel" : "no reader");
    go.Reset();
    held.Reset();
    auto killed = StartWriter(ready, 21, "hold");
    CFrameChannel reader(FrameChannelRole::Reader);
    DWORD stamp = 0;
    if (readerStays) {
      ASSERT_TRUE(reader.Open(kDevice, kSource)) << reader.Status();
      const ReadResult r = ReadAll(reader, stamp);
      ASSERT_TRUE(r.ok) << r.status;
      EXPECT_EQ(r.pixels, PatternFrame(kWidth, kHeight, 4, 21));
    }
    // Let the writer take both locks, then kill it while it holds them.
    go.Set();
    ASSERT_EQ(held.Wait(kLongWait), platform::WAIT_OBJECT_0);
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      killed.Kill(9);
    });
    if (readerStays) {
      // Blocked on the killed writer's locks, then carries on: the frame there is the one it has.
      EXPECT_FALSE(ReadAll(reader, stamp).ok);
      EXPECT_EQ(reader.Status(), CFrameChannel::kStatusNoNewerFrame);
    }
    killer.join();
    killed.Wait(kChildWait);

    CFrameChannel writer(FrameChannelRole::Writer);
    ASSERT_TRUE(writer.Open(kDevice, kSource)) << "status " << writer.Status();
    const auto frame = PatternFrame(kWidth, kHeight, 4, 22);
    ASSERT_TRUE(writer.Write(frame.data(), kWidth, kHeight, 4));
    if (readerStays) {
      const ReadResult r = ReadAll(reader, stamp);
      ASSERT_TRUE(r.ok) << r.status;
      EXPECT_EQ(r.pixels, frame) << "the old reader follows the new writer";
    }
    EXPECT_EQ(SpawnChild("ChannelReaderChecks", {"22"}).Wait(kChildWait), 0);
  }
}

TEST(FrameChannelProcesses, KilledReaderHoldingTheLocksDoesNotStallTheWriter) {
  Event ready;
  ASSERT_EQ(ready.Create("ChannelReady", EventReset::Manual), platform::ERROR_SUCCESS);
  CFrameChannel writer(FrameChannelRole::Writer);
  ASSERT_TRUE(writer.Open(kDevice, kSource));
  const auto first = PatternFrame(kWidth, kHeight, 4, 31);
  ASSERT_TRUE(writer.Write(first.data(), kWidth, kHeight, 4));
  auto holder = SpawnChild("ChannelReaderHoldingLocks", {"ChannelReady"});
  ASSERT_EQ(ready.Wait(kLongWait), platform::WAIT_OBJECT_0);

  std::thread killer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.Kill(9);
  });
  // Blocked on the reader's locks until the kill, then carries on with them.
  const auto second = PatternFrame(kWidth, kHeight, 4, 32);
  EXPECT_TRUE(writer.Write(second.data(), kWidth, kHeight, 4));
  killer.join();
  holder.Wait(kChildWait);
  EXPECT_TRUE(writer.Write(second.data(), kWidth, kHeight, 4));
  EXPECT_EQ(SpawnChild("ChannelReaderChecks", {"32"}).Wait(kChildWait), 0);
}

}  // namespace

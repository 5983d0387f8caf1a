/*
 * Drives one writer and one or more readers of the channel within a single process, through the
 * same named objects that separate processes would use. The fixture opens the writer first, since
 * a reader can open only a channel that exists; each test then chooses when its reader joins. The
 * stamp a test passes to a read is both input and output: it says which frame the caller already
 * has, and a successful read moves it on. Tests therefore keep one stamp across reads to ask for
 * newer frames, or start again from 0 to accept whatever frame is there.
 */
#include "framechannel/FrameChannel.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChannelTestSupport.h"
#include "TestSupport.h"
#include "platform/kernel/Tick.h"

namespace {

using namespace framechannel_testing;
using platform::DWORD;

// Each test gets a fresh pair of channels. The reader starts closed, and as the later member it is
// destroyed before the writer.
class FrameChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(writer.Open(kDevice, kSource)) << writer.Status(); }
  // A failed assertion here leaves only this helper, so the calling test records the failure and
  // runs on.
  void OpenReader() { ASSERT_TRUE(reader.Open(kDevice, kSource)) << reader.Status(); }

  CFrameChannel writer{FrameChannelRole::Writer};
  CFrameChannel reader{FrameChannelRole::Reader};
};

// 320 pixels take 960 bytes, already a multiple of 4, so the rows have no padding and the whole
// buffer can be compared with the source.
TEST_F(FrameChannelTest, ReaderCopiesTheWrittenFrameAndItsStamp) {
  const auto frame = PatternFrame(320, 240, 4, 1);
  ASSERT_TRUE(writer.Write(frame.data(), 320, 240, 4));
  OpenReader();
  DWORD stamp = 0;
  const ReadResult r = ReadAll(reader, stamp);
  ASSERT_TRUE(r.ok) << r.status;
  EXPECT_EQ(r.status, CFrameChannel::kStatusReady);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 240);
  EXPECT_EQ(r.rowBytes, 960);
  EXPECT_EQ(r.pixels, frame);
  EXPECT_NE(stamp, 0u);
  EXPECT_EQ(stamp, reader.InfoBlock().lastFrameStamp);
  // The mapping is one byte larger than the pixels: 240 x 960 + 1 = 230401.
  EXPECT_EQ(GenerationBytes(reader.Generation()), 240u * 960 + 1) << "height x row bytes + 1";
}

TEST_F(FrameChannelTest, ReadTellsNoFrameNoNewerFrameAndSmallBufferApartCopyingNothing) {
  OpenReader();
  DWORD stamp = 0;
  // The fill value is a marker: a refused read that copied even part of a frame would overwrite
  // it.
  std::vector<std::uint8_t> buffer(320 * 240 * 3, 0xAB);
  int w = -1, h = -1, rb = -1;
  EXPECT_FALSE(reader.Read(buffer.data(), buffer.size(), stamp, w, h, rb));
  EXPECT_EQ(reader.Status(), CFrameChannel::kStatusNoNewerFrame) << "before the first frame";

  // 321 pixels take 963 bytes and are padded to 964, so the frame needs 9640 bytes and the first
  // read below offers 9639.
  const auto frame = PatternFrame(321, 10, 4, 2);
  ASSERT_TRUE(writer.Write(frame.data(), 321, 10, 4));
  EXPECT_FALSE(reader.Read(buffer.data(), 964 * 10 - 1, stamp, w, h, rb));
  EXPECT_EQ(reader.Status(), CFrameChannel::kStatusBufferTooSmall);
  EXPECT_EQ(w, 321);
  EXPECT_EQ(h, 10);
  EXPECT_EQ(rb, 964) << "the geometry needed, for growing the buffer";
  EXPECT_FALSE(reader.Read(nullptr, 0, stamp, w, h, rb));
  EXPECT_EQ(reader.Status(), CFrameChannel::kStatusBufferTooSmall);
  // The refused reads must leave the stamp at 0. Had one moved it on, the retry with a large
  // enough buffer would find no newer frame and this one would be lost to the caller.
  EXPECT_EQ(stamp, 0u);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xAB; }));

  ASSERT_TRUE(reader.Read(buffer.data(), buffer.size(), stamp, w, h, rb));
  const DWORD first = stamp;
  // Puts the marker back over the copied frame. The pattern's first byte for seed 2 is 2 x 17 =
  // 34, so a repeated copy would show in the first byte.
  std::fill(buffer.begin(), buffer.end(), 0xAB);
  EXPECT_FALSE(reader.Read(buffer.data(), buffer.size(), stamp, w, h, rb));
  EXPECT_EQ(reader.Status(), CFrameChannel::kStatusNoNewerFrame) << "same stamp";
  EXPECT_EQ(buffer[0], 0xAB);

  // Touching renews the stamp without new pixels, so the same frame is delivered a second time.
  ASSERT_TRUE(writer.Touch());
  ASSERT_TRUE(reader.Read(buffer.data(), buffer.size(), stamp, w, h, rb)) << "a touched frame is newer";
  EXPECT_NE(stamp, first);
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
}

// Follows one generation from its creation to its end. The writer moves on at once, but the old
// mapping lives until the reader's next read lets go of it, so the existence checks stand on
// either side of that read.
TEST_F(FrameChannelTest, NewSizeMakesANewGenerationThatTheReaderFollowsAndRetiresTheOld) {
  const auto small = PatternFrame(320, 240, 4, 3);
  ASSERT_TRUE(writer.Write(small.data(), 320, 240, 4));
  OpenReader();
  DWORD stamp = 0;
  ASSERT_TRUE(ReadAll(reader, stamp).ok);
  const DWORD oldGeneration = reader.Generation();

  // One more pixel per row raises the row from 960 to 964 bytes, so the frame no longer fits the
  // old layout.
  const auto wide = PatternFrame(321, 240, 4, 4);
  ASSERT_TRUE(writer.Write(wide.data(), 321, 240, 4));
  EXPECT_NE(writer.Generation(), oldGeneration);
  EXPECT_TRUE(GenerationExists(oldGeneration)) << "the reader still holds the old generation";
  const ReadResult r = ReadAll(reader, stamp);
  ASSERT_TRUE(r.ok) << r.status;
  EXPECT_EQ(r.width, 321);
  EXPECT_EQ(r.rowBytes, 964);
  EXPECT_EQ(r.pixels, wide);
  EXPECT_EQ(reader.Generation(), writer.Generation());
  // Generations are compared by signed difference, so that the order survives a wrap: from
  // 0xFFFFFFFF to 1 the difference is 2, although the plain value fell.
  EXPECT_GT(static_cast<std::int32_t>(reader.Generation() - oldGeneration), 0);
  EXPECT_FALSE(GenerationExists(oldGeneration)) << "gone once its last reader let go";

  // Only the seed differs, so new pixels alone must not cost a new mapping.
  const auto same = PatternFrame(321, 240, 4, 5);
  const DWORD generation = writer.Generation();
  ASSERT_TRUE(writer.Write(same.data(), 321, 240, 4));
  EXPECT_EQ(writer.Generation(), generation) << "the same geometry keeps its generation";
  int w = 0, h = 0, rb = 0;
  ASSERT_TRUE(reader.GetInfo(w, h, rb));
  EXPECT_EQ(rb, 964);
}

// With the clock held at 5000 the tick alone cannot tell two writes apart, so generations and
// stamps have to be counted on from their previous values.
TEST_F(FrameChannelTest, GenerationsAndStampsMoveOnWithinOneTick) {
  platform::TestClock clock(5000);  // time stands still
  OpenReader();
  DWORD stamp = 0;
  // This is the generation made by opening the channel, before any frame; the first write already
  // has to replace it.
  DWORD lastGeneration = writer.Generation();
  DWORD lastStamp = 0;
  for (int i = 0; i < 6; ++i) {
    // Widths 10 and 11 at alignment 1 give rows of 30 and 33 bytes.
    const int width = 10 + i % 2;  // every write changes the geometry
    const auto frame = PatternFrame(width, 4, 1, i);
    ASSERT_TRUE(writer.Write(frame.data(), width, 4, 1));
    EXPECT_GT(static_cast<std::int32_t>(writer.Generation() - lastGeneration), 0) << "write " << i;
    const ReadResult r = ReadAll(reader, stamp);
    ASSERT_TRUE(r.ok) << "write " << i << ": status " << r.status;
    EXPECT_EQ(r.pixels, frame);
    EXPECT_GT(static_cast<std::int32_t>(stamp - lastStamp), 0) << "a new stamp for every frame";
    // Holds only after the read above, because until then the reader keeps the previous mapping
    // open.
    EXPECT_FALSE(GenerationExists(lastGeneration)) << "retired generation " << lastGeneration;
    lastGeneration = writer.Generation();
    lastStamp = stamp;
  }
}

TEST_F(FrameChannelTest, SecondWriterOfTheSameSourceCannotCreateTheChannel) {
  CFrameChannel second(FrameChannelRole::Writer);
  EXPECT_FALSE(second.Open(kDevice, kSource));
  EXPECT_EQ(second.Status(), CFrameChannel::kStatusOtherWriter);
  EXPECT_FALSE(second.IsOpen());
  // One 3-byte pixel padded to alignment 4, so the geometry is valid and the refusal comes from
  // the channel not being open.
  const std::uint8_t pixel[4] = {1, 2, 3, 0};
  EXPECT_FALSE(second.Write(pixel, 1, 1, 4)) << "a channel that failed to open fails its writes";

  // The claim is per device and source, so another source of the same device is free.
  CFrameChannel otherSource(FrameChannelRole::Writer);
  EXPECT_TRUE(otherSource.Open(kDevice, kSource + 1));

  writer.Close();
  EXPECT_EQ(writer.Device(), -1);
  // The same object may try again after a failed open.
  EXPECT_TRUE(second.Open(kDevice, kSource)) << "free again once the first writer closed";
}

TEST_F(FrameChannelTest, ChannelHoldsTopDownRgbWhateverTheWriterIsGiven) {
  // Two rows of two pixels as a bottom-up blue-green-red device delivers them.
  const std::uint8_t bgrBottomUp[] = {30, 20, 10, 60, 50, 40, 0, 0, 90, 80, 70, 120, 110, 100, 0, 0};
  // The same picture with a fourth byte of 255 in each pixel. Its 8-byte rows need no padding, and
  // none of the 255s may reach the channel.
  const std::uint8_t bgrxBottomUp[] = {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255, 120, 110, 100, 255};
  // The delivered first row 30 20 10 60 50 40 is swapped to 10 20 30 40 50 60 and stored last.
  // Each row of 6 pixel bytes ends in two zeros to reach 8.
  const std::vector<std::uint8_t> rgbTopDown = {70, 80, 90, 100, 110, 120, 0, 0, 10, 20, 30, 40, 50, 60, 0, 0};
  OpenReader();
  struct Case {
    int format;
    const std::uint8_t* data;
  };
  // Kept across both cases, so the second read succeeds only if the second write brought a newer
  // stamp.
  DWORD stamp = 0;
  for (const Case& c : {Case{CFrameChannel::kPixelFormatSwap, bgrBottomUp},
                        Case{CFrameChannel::kPixelFormatSwapDrop, bgrxBottomUp}}) {
    ASSERT_TRUE(writer.SetPixelFormat(c.format, CFrameChannel::kFlagsReverseRows));
    int format = 0, flags = 0;
    ASSERT_TRUE(writer.GetPixelFormat(format, flags));
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(flags, CFrameChannel::kFlagsReverseRows);
    ASSERT_TRUE(writer.Write(c.data, 2, 2, 4));
    const ReadResult r = ReadAll(reader, stamp);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, rgbTopDown) << "format " << c.format;
  }
  // Setting an unknown format succeeds; it is the write that refuses it, because the format has no
  // source pixel size.
  ASSERT_TRUE(writer.SetPixelFormat(3, CFrameChannel::kFlagsKeepRows));
  EXPECT_FALSE(writer.Write(bgrxBottomUp, 2, 2, 4)) << "format 3 stores nothing";
  EXPECT_FALSE(reader.SetPixelFormat(1, 1)) << "a reader has no format to set";
}

TEST_F(FrameChannelTest, WriteRefusesGeometryOutsideTheLimits) {
  const std::vector<std::uint8_t> frame(64, 7);
  struct Case {
    int width, height, alignment;
  };
  // Each case breaks a single limit: zero, negative, or one past the largest value, which is 16384
  // for width and height and 4096 for the alignment.
  for (const Case& c : {Case{0, 1, 4}, Case{1, 0, 4}, Case{1, 1, 0}, Case{-1, 1, 4}, Case{16385, 1, 4},
                        Case{1, 16385, 4}, Case{1, 1, 4097}}) {
    EXPECT_FALSE(writer.Write(frame.data(), c.width, c.height, c.alignment)) << c.width << "x" << c.height;
  }
  EXPECT_FALSE(writer.Write(nullptr, 1, 1, 4));
}

// The info block is shared memory that any process of the user can change: a reader checks it
// against the real mapping before copying, and the writer repairs it with its next frame.
TEST_F(FrameChannelTest, ReaderRefusesAnInfoBlockThatDoesNotFitItsMapping) {
  // Rows of 96 bytes times 8 make 768 bytes of pixels and a mapping of 769, the size the forgeries
  // are measured against.
  const auto frame = PatternFrame(32, 8, 4, 6);
  ASSERT_TRUE(writer.Write(frame.data(), 32, 8, 4));
  OpenReader();
  // Opens the block by name, past the channel class, as a foreign process could.
  platform::FileMapping block;
  ASSERT_EQ(block.Open(FrameChannelObjectName(FrameChannelObject::InfoBlock, kDevice, kSource),
                       platform::ViewAccess::ReadWrite),
            platform::ERROR_SUCCESS);
  platform::MappedView view = block.MapView(platform::ViewAccess::ReadWrite);
  const FrameInfoBlock good = FrameInfoBlock::Decode(view.Data());

  struct Forgery {
    const char* what;
    void (*change)(FrameInfoBlock&);
  };
  // The first forgery asks for 4000 x 96 = 384000 bytes. The second agrees with itself, as 3 x
  // 3000 is 9000, yet needs 72000 bytes, so only the comparison with the real mapping size catches
  // it.
  const Forgery forgeries[] = {
      {"more rows than mapped", [](FrameInfoBlock& b) { b.height = 4000; }},
      {"wider rows than mapped", [](FrameInfoBlock& b) { b.width = 3000, b.rowBytes = 9000; }},
      {"row bytes below three per pixel", [](FrameInfoBlock& b) { b.rowBytes = 8; }},
      {"a generation that does not exist", [](FrameInfoBlock& b) { b.generation += 1000; }},
      {"huge numbers", [](FrameInfoBlock& b) { b.width = b.height = b.rowBytes = 0xFFFFFFFF; }},
  };
  for (const Forgery& f : forgeries) {
    FrameInfoBlock forged = good;
    f.change(forged);
    // One past the real stamp, so the forged block announces itself as a new frame.
    forged.lastFrameStamp = good.lastFrameStamp + 1;
    forged.Encode(view.WritableData());
    DWORD stamp = 0;
    const ReadResult r = ReadAll(reader, stamp);
    EXPECT_FALSE(r.ok) << f.what;
    EXPECT_EQ(r.status, CFrameChannel::kStatusLockFailed) << f.what;
    // Opening checks the block as well, so a new reader is turned away before it can read.
    CFrameChannel fresh(FrameChannelRole::Reader);
    EXPECT_FALSE(fresh.Open(kDevice, kSource)) << f.what;
    EXPECT_FALSE(fresh.IsOpen());
    // Restores the block, so that each forgery is tested alone.
    good.Encode(view.WritableData());
  }

  // This forgery stays in place. Its 4000 rows do not match the 8 being written, so the writer
  // cannot keep the geometry it finds there.
  FrameInfoBlock forged = good;
  forged.height = 4000;
  forged.Encode(view.WritableData());
  ASSERT_TRUE(writer.Write(frame.data(), 32, 8, 4)) << "the writer makes a generation of its own";
  DWORD stamp = 0;
  const ReadResult r = ReadAll(reader, stamp);
  ASSERT_TRUE(r.ok) << r.status;
  EXPECT_EQ(r.pixels, frame);
}

TEST_F(FrameChannelTest, OpenFailsWithoutAChannelOrWithNegativeNumbers) {
  CFrameChannel r(FrameChannelRole::Reader);
  // No writer has opened this device, and a reader does not create the channel.
  EXPECT_FALSE(r.Open(kDevice + 1, kSource));
  EXPECT_EQ(r.Status(), CFrameChannel::kStatusLockFailed);
  EXPECT_FALSE(r.IsOpen());
  EXPECT_FALSE(r.Open(-1, 0));
  EXPECT_FALSE(r.Open(0, -1));
  CFrameChannel w(FrameChannelRole::Writer);
  EXPECT_FALSE(w.Open(-1, 0));
  DWORD stamp = 0;
  // Left without values because only the refusals are checked.
  int a, b, c;
  std::uint8_t byte;
  EXPECT_FALSE(r.Read(&byte, 1, stamp, a, b, c)) << "closed";
  EXPECT_FALSE(r.GetInfo(a, b, c));
  EXPECT_FALSE(r.Lock());
}

// The order is info lock, then remap, then pixel access. The pointer is valid only between the
// remap and the unlock.
TEST_F(FrameChannelTest, LockAndRemapDataExposeThePixelBlockUntilUnlock) {
  const auto frame = PatternFrame(40, 6, 4, 7);
  ASSERT_TRUE(writer.Write(frame.data(), 40, 6, 4));
  OpenReader();
  EXPECT_FALSE(reader.RemapData()) << "needs the info lock";
  int w = 0, h = 0, rb = 0;
  // Needs no lock taken by the caller, unlike the remap.
  ASSERT_TRUE(reader.ReadGeometry(w, h, rb));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 6);
  EXPECT_EQ(rb, 120);

  ASSERT_TRUE(reader.Lock());
  ASSERT_TRUE(reader.RemapData());
  ASSERT_NE(reader.PixelBlock(), nullptr);
  // Counts pixels only: 6 x 120 = 720 bytes, without the mapping's spare byte.
  EXPECT_EQ(reader.PixelBlockBytes(), frame.size());
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), reader.PixelBlock()));
  DWORD stamp = 0;
  EXPECT_TRUE(ReadAll(reader, stamp).ok) << "operations inside the lock keep it";
  EXPECT_NE(reader.PixelBlock(), nullptr);
  reader.Unlock();
  EXPECT_EQ(reader.PixelBlock(), nullptr);
  EXPECT_TRUE(writer.Write(frame.data(), 40, 6, 4)) << "both locks were given back";
}

TEST_F(FrameChannelTest, ReadFrameCopiesIntoTheCallersGeometry) {
  // 21 pixels take 63 bytes, which round to 64 at alignment 4 and at 8 alike, so each row has one
  // padding byte.
  const auto frame = PatternFrame(21, 3, 4, 8);  // row bytes 64
  ASSERT_TRUE(writer.Write(frame.data(), 21, 3, 4));
  OpenReader();
  DWORD stamp = 0;
  std::vector<std::uint8_t> buffer(64 * 3, 0xEE);  // step 64 at alignment 8
  EXPECT_FALSE(reader.ReadFrame(buffer.data(), buffer.size(), stamp, 20, 3, 8));
  EXPECT_EQ(reader.Status(), CFrameChannel::kStatusGeometryDiffers);
  // The pixels of the last row end at byte 191, so they would fit, but the size is judged in whole
  // steps: 3 x 64 = 192.
  EXPECT_FALSE(reader.ReadFrame(buffer.data(), 64 * 3 - 1, stamp, 21, 3, 8));
  EXPECT_EQ(reader.Status(), CFrameChannel::kStatusBufferTooSmall);
  ASSERT_TRUE(reader.ReadFrame(buffer.data(), buffer.size(), stamp, 21, 3, 8));
  for (int y = 0; y < 3; ++y) {
    // Compares the 63 pixel bytes only. The source's padding byte holds pattern data, so copying
    // whole rows would destroy the marker checked next.
    EXPECT_TRUE(std::equal(frame.begin() + y * 64, frame.begin() + y * 64 + 63, buffer.begin() + y * 64)) << y;
    EXPECT_EQ(buffer[y * 64 + 63], 0xEE) << "the step's padding is the caller's";
  }
  EXPECT_FALSE(reader.ReadFrame(buffer.data(), buffer.size(), stamp, 21, 3, 8));
  EXPECT_EQ(reader.Status(), CFrameChannel::kStatusNoNewerFrame);
}

// Meant for ThreadSanitizer as well: a writer changing the geometry at every frame and readers
// copying out must never meet a torn frame.
TEST_F(FrameChannelTest, ReadersNeverSeeATornFrame) {
  std::atomic<bool> done{false};
  std::atomic<int> framesSeen{0};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      CFrameChannel r(FrameChannelRole::Reader);
      if (!r.Open(kDevice, kSource)) {
        // A large step keeps a failed open apart from a few torn frames in the final count.
        torn.fetch_add(1000);
        return;
      }
      // The largest frame is 64 rows of 192 bytes, 12288 in all, and the buffer has 256 to spare,
      // so no read fails for size.
      std::vector<std::uint8_t> buffer(64 * 64 * 3 + 64 * 4);
      DWORD stamp = 0;
      while (!done.load()) {
        int w = 0, h = 0, rb = 0;
        if (!r.Read(buffer.data(), buffer.size(), stamp, w, h, rb)) continue;
        // A frame is one value throughout, and its size says which value it must be.
        const std::uint8_t value = buffer[0];
        // Even writes are 64 wide and odd ones 33. The fill value is the write's number modulo
        // 256, which keeps its parity: write 300 fills with 44, still even.
        const bool sizeMatches = (value % 2 == 0) == (w == 64);
        const std::size_t bytes = static_cast<std::size_t>(h) * rb;
        if (!sizeMatches || std::any_of(buffer.begin(), buffer.begin() + bytes, [&](auto b) { return b != value; })) {
          torn.fetch_add(1);
        }
        framesSeen.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 400; ++i) {
    const int width = i % 2 == 0 ? 64 : 33;
    const std::vector<std::uint8_t> frame(FrameRowBytes(width, 4) * 64, static_cast<std::uint8_t>(i));
    ASSERT_TRUE(writer.Write(frame.data(), width, 64, 4));
    if (i % 50 == 0) std::this_thread::yield();
  }
  // The writer may finish before a reader has copied anything. The last frame stays readable, so
  // waiting for one makes sure that the torn count rests on a real read.
  tamrel::testing::WaitUntil([&] { return framesSeen.load() > 0; }, 20000);
  // Must come before the joins, since the readers loop until they see it.
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GT(framesSeen.load(), 0);
}

}  // namespace

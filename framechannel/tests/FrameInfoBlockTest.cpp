/*
 * Checks the plain functions under the channel with fixed inputs and results: the block's byte
 * layout, row size, geometry check, stamp step and object names. No channel is opened, so a
 * failure here points at the arithmetic or the formatting and not at locks or mappings.
 */
#include "framechannel/FrameInfoBlock.h"

#include <array>

#include <gtest/gtest.h>

#include "framechannel/FrameChannelNames.h"

namespace {

TEST(FrameInfoBlock, EncodesSixLittleEndianWordsAtTheirOffsets) {
  // The words are chosen so that their bytes, lowest first, count from 1 to 24; a swapped field or
  // byte order breaks the count.
  const FrameInfoBlock block{0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 0x14131211, 0x18171615};
  std::array<std::uint8_t, FrameInfoBlock::kSize> bytes{};
  block.Encode(bytes.data());
  for (std::size_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], i + 1) << "byte " << i;
  EXPECT_EQ(FrameInfoBlock::Decode(bytes.data()), block);
}

TEST(FrameInfoBlock, RowBytesRoundThreeBytesPerPixelUpToTheAlignment) {
  struct Case {
    std::uint64_t width, alignment, rowBytes;
  };
  // 321 x 3 = 963 rounds up to 964 at alignment 4, while 16384 x 3 = 49152 is already 12 x 4096.
  for (const Case& c : {Case{320, 4, 960}, Case{321, 4, 964}, Case{321, 1, 963}, Case{1, 8, 8}, Case{5, 16, 16},
                        Case{0, 4, 0}, Case{16384, 4096, 49152}}) {
    EXPECT_EQ(FrameRowBytes(c.width, c.alignment), c.rowBytes) << c.width << " at " << c.alignment;
  }
}

TEST(FrameInfoBlock, GeometryFitsOnlyWhenConsistentAndInsideTheMapping) {
  const std::uint64_t mapping = 240 * 960 + 1;
  struct Case {
    FrameInfoBlock block;
    std::uint64_t mappingBytes;
    bool fits;
    const char* what;
  };
  // Most refusals isolate one rule. Row bytes of 964 would fit the larger mapping but do not
  // follow from width 320. In the overflow case 3 x 0xFFFFFFFF cut to 32 bits is exactly
  // 0xFFFFFFFD, so the check needs wider arithmetic.
  const Case cases[] = {
      {{320, 240, 4, 960, 7, 1}, mapping, true, "a 320 x 240 frame"},
      {{320, 240, 4, 960, 7, 1}, 240 * 960, true, "pixels without the spare byte"},
      {{320, 241, 4, 960, 7, 1}, mapping, false, "one row more than mapped"},
      {{320, 240, 4, 956, 7, 1}, mapping, false, "row bytes below 3 x width"},
      {{320, 240, 4, 964, 7, 1}, 1 << 20, false, "row bytes not from the formula"},
      {{320, 240, 0, 960, 7, 1}, mapping, false, "no alignment"},
      {{320, 240, 8192, 8192, 7, 1}, 1 << 30, false, "alignment past the limit"},
      {{16385, 1, 1, 49155, 7, 1}, 1 << 30, false, "width past the limit"},
      {{0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFD, 7, 1}, 1ull << 40, false, "overflowing sizes"},
      {{0, 0, 0, 0, 7, 0}, 1, true, "the empty geometry of a fresh channel"},
      {{0, 240, 4, 0, 7, 0}, mapping, false, "half an empty geometry"},
      {{320, 240, 4, 960, 0, 1}, mapping, false, "generation 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FrameGeometryFits(c.block, c.mappingBytes), c.fits) << c.what;
}

TEST(FrameInfoBlock, NextStampIsTheTickUnlessThatDoesNotMoveOn) {
  struct Case {
    platform::DWORD previous, now, next;
  };
  // A previous 0 means no stamp yet, so even 0x90000000 is taken. Stepping on from 0xFFFFFFFF
  // skips 0 and gives 1, while tick 3 counts as 19 past 0xFFFFFFF0.
  for (const Case& c : {Case{0, 5000, 5000}, Case{0, 0, 1}, Case{0, 0x90000000, 0x90000000}, Case{4000, 5000, 5000},
                        Case{5000, 5000, 5001}, Case{5001, 5000, 5002}, Case{0xFFFFFFFF, 0xFFFFFFFF, 1},
                        Case{0xFFFFFFF0, 3, 3}}) {
    EXPECT_EQ(NextStamp(c.previous, c.now), c.next) << c.previous << " at " << c.now;
  }
}

TEST(FrameChannelNames, BuildsTheSuitesNames) {
  const std::string prefix = "642453B0_F565_4ccf_A326_109D2447F4DD";
  EXPECT_EQ(FrameChannelObjectName(FrameChannelObject::WriterMutex, 12, 0), prefix + "_SMX_12_0");
  EXPECT_EQ(FrameChannelObjectName(FrameChannelObject::InfoLock, 21, 3), prefix + "_IL_21_3");
  EXPECT_EQ(FrameChannelObjectName(FrameChannelObject::InfoBlock, 21, 3), prefix + "_SI_21_3");
  EXPECT_EQ(FrameChannelObjectName(FrameChannelObject::DataLock, 21, 3, 123456), prefix + "_DL_21_3_123456");
  // The generation is printed as a signed number, so 0xFFFFFFFE becomes -2.
  EXPECT_EQ(FrameChannelObjectName(FrameChannelObject::DataMapping, 21, 3, 0xFFFFFFFE), prefix + "_DT_21_3_-2");
}

TEST(FrameChannelNames, FrameFileJoinsFolderDeviceInTwoDigitsAndClientId) {
  // Device 3 becomes 03 and the id follows without a separator.
  EXPECT_EQ(FrameFileName("/tmp", 3, 5), "/tmp/035.dib");
  EXPECT_EQ(FrameFileName("/tmp/", 3, 65535), "/tmp/0365535.dib");
  EXPECT_EQ(FrameFileName("temp\\", 12, 7), "temp/127.dib");
  EXPECT_EQ(FrameFileName("", 1, 2), "012.dib");
}

}  // namespace

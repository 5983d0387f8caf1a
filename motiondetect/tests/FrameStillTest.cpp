/*
 * Follows a frame from the channel's writer through its reader: pixels written without row padding
 * come back as a DIB with padded rows, and converting that DIB yields the written bytes again.
 */
#include "motiondetect/FrameStill.h"

#include <gtest/gtest.h>

#include "common/DibToImage.h"
#include "platform/imaging/Image.h"

namespace {

TEST(FrameStill, RowsOfAnyPaddingAreRepackedToTheDibStride) {
  // 21 pixels a row: 63 bytes, stored in the channel unpadded (alignment 1), 64 in the DIB.
  constexpr int kWidth = 21, kHeight = 5;
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(kWidth) * 3 * kHeight);
  // Steps of 7 make a misplaced row show: one row down adds 63 * 7 = 441, which is 185 modulo 256.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
  CFrameChannel writer(FrameChannelRole::Writer), reader(FrameChannelRole::Reader);
  ASSERT_TRUE(writer.Open(31, 2));
  ASSERT_TRUE(reader.Open(31, 2));
  EXPECT_TRUE(ReadChannelStill(reader).empty());  // no frame yet
  ASSERT_TRUE(writer.Write(frame.data(), kWidth, kHeight, 1));

  const DibBlock dib = ReadChannelStill(reader);
  // A 40-byte header and 5 * 64 = 320 pixel bytes: 360 in all.
  ASSERT_EQ(dib.size(), 40u + 64u * kHeight);
  EXPECT_EQ(DibWidth(dib), kWidth);
  EXPECT_EQ(DibHeight(dib), kHeight);
  EXPECT_TRUE(DibTopDown(dib));
  platform::Image image(kWidth, kHeight, 3);
  ASSERT_TRUE(DibToImage(dib, image.View(), platform::ChannelOrder::RGB));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < 3 * kWidth; ++x) ASSERT_EQ(image.Row(y)[x], frame[static_cast<std::size_t>(y) * 63 + x]) << y;
}

}  // namespace

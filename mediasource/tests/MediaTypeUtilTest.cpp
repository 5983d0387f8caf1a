/*
 * Checks the byte layout of a VideoInfoHeader and the media types that carry such a block in
 * pbFormat. The first test encodes a header, looks at single offsets and decodes it again; the
 * second builds, copies and frees a type and reads its header back through VideoInfoOf.
 */
#include "mediasource/MediaTypeUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaTypeUtil, VideoInfoHeaderRoundTripsItsLayout) {
  VideoInfoHeader h;
  h.rcSource[2] = 320;
  h.rcTarget[3] = -5;
  h.dwBitRate = 0x01020304;
  // Every byte is different, so a wrong offset or byte order would show.
  h.AvgTimePerFrame = 0x0102030405060708ll;
  h.bmiHeader.biWidth = 321;
  h.bmiHeader.biHeight = -240;
  h.bmiHeader.biBitCount = 24;
  // Rows are padded to a multiple of 4 bytes: 321 pixels of 3 bytes are 963, rounded up to 964.
  h.bmiHeader.biSizeImage = 964 * 240;
  const auto block = EncodeVideoInfoHeader(h);
  ASSERT_EQ(block.size(), kVideoInfoHeaderBytes);
  EXPECT_EQ(block[32], 0x04);       // dwBitRate, little-endian
  EXPECT_EQ(block[40], 0x08);       // AvgTimePerFrame low byte
  EXPECT_EQ(block[47], 0x01);
  EXPECT_EQ(block[48], 40);         // biSize
  EXPECT_EQ(block[62], 24);         // biBitCount
  const auto back = DecodeVideoInfoHeader(block);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->rcSource[2], 320);
  EXPECT_EQ(back->rcTarget[3], -5);
  EXPECT_EQ(back->AvgTimePerFrame, h.AvgTimePerFrame);
  EXPECT_EQ(back->bmiHeader.biWidth, 321);
  EXPECT_EQ(back->bmiHeader.biHeight, -240);
  EXPECT_EQ(back->bmiHeader.biSizeImage, 964u * 240);

  std::vector<platform::BYTE> shortBlock(block.begin(), block.end() - 1);
  EXPECT_FALSE(DecodeVideoInfoHeader(shortBlock).has_value());
  std::vector<platform::BYTE> badHeader = block;
  // Byte 48 starts biSize; a value other than the 40 written by the encoder, here 12, is refused.
  badHeader[48] = 12;
  EXPECT_FALSE(DecodeVideoInfoHeader(badHeader).has_value());
}

TEST(MediaTypeUtil, CreateCopyFreeAndTheGraphsType) {
  const auto fresh = CreateMediaType();
  EXPECT_EQ(fresh->bFixedSizeSamples, 1);
  EXPECT_EQ(fresh->lSampleSize, 1u);
  EXPECT_EQ(fresh->majortype, 0u);
  EXPECT_TRUE(fresh->pbFormat.empty());

  MediaType rgb = MakeRgbVideoType(322, 240, 970, 333333);
  EXPECT_EQ(rgb.majortype, kMediaTypeVideo);
  // The size follows the row length passed in, 970, not one computed from the width.
  EXPECT_EQ(rgb.lSampleSize, 970u * 240);
  MediaType copy;
  ASSERT_EQ(CopyMediaType(copy, rgb), platform::S_OK);
  const auto info = VideoInfoOf(copy);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->bmiHeader.biWidth, 322);
  // The height is stored negative, which marks a top-down picture.
  EXPECT_EQ(info->bmiHeader.biHeight, -240);
  EXPECT_EQ(info->AvgTimePerFrame, 333333);
  FreeMediaType(copy);
  EXPECT_TRUE(copy.pbFormat.empty());
  EXPECT_FALSE(VideoInfoOf(copy).has_value());
  EXPECT_TRUE(VideoInfoOf(rgb).has_value());  // the source keeps its block
}

}  // namespace

// The size from a JPEG's frame header and the decode of camera frames.
#include "capture/netcam/JpegFrame.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/imaging/tests/JpegTestSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using platform::testing::ColourJpeg;
using platform::testing::GreyJpeg;

// SOI, an APP0 of `appLength`, then SOF0 of the given size and second-component sampling.
Bytes Header(int width, int height, std::uint8_t sampling2, unsigned appLength = 16) {
  Bytes b{0xFF, 0xD8, 0xFF, 0xE0, static_cast<std::uint8_t>(appLength >> 8), static_cast<std::uint8_t>(appLength)};
  b.resize(b.size() + (appLength >= 2 ? appLength - 2 : 0), 0);
  const Bytes sof{0xFF, 0xC0, 0x00, 17, 8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                  static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 3,
                  1, 0x22, 0, 2, sampling2, 1, 3, 0x11, 1};
  b.insert(b.end(), sof.begin(), sof.end());
  return b;
}

TEST(JpegImageSize, ReadsSof0AndRefusesWhatRunsPastTheData) {
  int w = 0, h = 0, s = 0;
  Bytes b = Header(640, 480, 0x11);
  ASSERT_TRUE(JpegImageSize(b.data(), b.size(), &w, &h, &s));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(s, 1);
  b = Header(1920, 1080, 0x21);
  ASSERT_TRUE(JpegImageSize(b.data(), b.size(), &w, &h, nullptr));
  EXPECT_EQ(w, 1920);
  ASSERT_TRUE(JpegImageSize(b.data(), b.size(), &w, &h, &s));
  EXPECT_EQ(s, 2);

  struct Case {
    const char* what;
    Bytes bytes;
  };
  Bytes cutInSof = Header(640, 480, 0x11);
  cutInSof.resize(cutInSof.size() - 6);  // ends before the second component's sampling byte
  Bytes longSegment = Header(640, 480, 0x11, 0xFFF0);
  longSegment.resize(200);
  Bytes shortLength = Header(640, 480, 0x11);
  shortLength[5] = 1;
  shortLength[4] = 0;
  Bytes noMarker = Header(640, 480, 0x11);
  noMarker[2] = 0x00;
  Bytes progressive = Header(640, 480, 0x11);
  progressive[progressive.size() - 18] = 0xC2;
  const Case bad[] = {{"empty", {}},          {"one byte", {0xFF}},        {"SOI only", {0xFF, 0xD8}},
                      {"cut in SOF0", cutInSof}, {"segment past the end", longSegment},
                      {"length below 2", shortLength}, {"no 0xFF", noMarker}, {"progressive", progressive}};
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(JpegImageSize(c.bytes.data(), c.bytes.size(), &w, &h, &s));
  }
  EXPECT_FALSE(JpegImageSize(nullptr, 10, &w, &h, &s));
}

TEST(DecodeJpegFrame, DecodesColourAndGreyToRgbRowsPaddedToFour) {
  JpegDecodeBuffer buffer;
  JpegFrameFormat format;
  const Bytes colour = ColourJpeg(37, 11);
  ASSERT_EQ(DecodeJpegFrame(colour.data(), colour.size(), &buffer, &format), 112u * 11u);
  EXPECT_EQ(format.width, 37);
  EXPECT_EQ(format.height, 11);
  EXPECT_EQ(format.stride, 112);
  const Bytes reference = platform::testing::ReferenceDecode(colour, 37, 11, TJPF_RGB, TJFLAG_FASTUPSAMPLE);
  for (int y = 0; y < 11; ++y) {
    ASSERT_EQ(0, std::memcmp(buffer.bytes.data() + y * 112, reference.data() + y * 37 * 3, 37 * 3)) << "row " << y;
  }
  const std::uint8_t* kept = buffer.bytes.data();
  ASSERT_GT(DecodeJpegFrame(colour.data(), colour.size(), &buffer, &format), 0u);
  EXPECT_EQ(buffer.bytes.data(), kept);  // same size: the buffer is kept

  const Bytes grey = GreyJpeg(16, 8);
  ASSERT_EQ(DecodeJpegFrame(grey.data(), grey.size(), &buffer, &format), 48u * 8u);
  const Bytes greyRef = platform::testing::ReferenceDecode(grey, 16, 8, TJPF_GRAY);
  EXPECT_EQ(buffer.bytes[3 * 5 + 0], greyRef[5]);
  EXPECT_EQ(buffer.bytes[3 * 5 + 2], greyRef[5]);
}

TEST(DecodeJpegFrame, GivesNoFrameForWhatIsNotAWholeBaselinePictureOfSaneSize) {
  JpegDecodeBuffer buffer;
  JpegFrameFormat format;
  const Bytes progressive = ColourJpeg(32, 16, TJSAMP_420, TJFLAG_PROGRESSIVE);
  EXPECT_EQ(DecodeJpegFrame(progressive.data(), progressive.size(), &buffer, &format), 0u);
  const Bytes cut = platform::testing::CutInScan(ColourJpeg(64, 64));
  EXPECT_EQ(DecodeJpegFrame(cut.data(), cut.size(), &buffer, &format), 0u);
  // A header that claims a huge picture never sizes the buffer.
  Bytes huge = ColourJpeg(16, 16);
  for (std::size_t i = 0; i + 9 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0x7F;
      huge[i + 6] = huge[i + 8] = 0xFF;
      break;
    }
  }
  EXPECT_EQ(DecodeJpegFrame(huge.data(), huge.size(), &buffer, &format), 0u);
  EXPECT_LT(buffer.bytes.size(), 1024u * 1024u);
  EXPECT_EQ(DecodeJpegFrame(huge.data(), 0, &buffer, &format), 0u);  // no data: never a file name
  EXPECT_EQ(DecodeJpegFrame(nullptr, 10, &buffer, &format), 0u);
}

// A header that claims its side as `side` x `side`, on a small picture.
Bytes ClaimingSide(int side) {
  Bytes jpeg = ColourJpeg(16, 16);
  for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = jpeg[i + 7] = static_cast<std::uint8_t>(side >> 8);
      jpeg[i + 6] = jpeg[i + 8] = static_cast<std::uint8_t>(side);
      break;
    }
  }
  return jpeg;
}

TEST(DecodeJpegFrame, AClaimTakesNoMemoryAndABigPictureKeepsItsOnlyUntilTheNextOfAnotherSize) {
  JpegDecodeBuffer buffer;
  JpegFrameFormat format;
  const Bytes normal = ColourJpeg(64, 48);
  ASSERT_EQ(DecodeJpegFrame(normal.data(), normal.size(), &buffer, &format), 192u * 48u);
  // Within the limit, but a kilobyte of data cannot hold 8000 x 8000 pixels: no frame, and the
  // buffer is not touched.
  const Bytes outsized = ClaimingSide(8000);
  ASSERT_LT(outsized.size(), 2048u);
  EXPECT_EQ(DecodeJpegFrame(outsized.data(), outsized.size(), &buffer, &format), 0u);
  EXPECT_EQ(buffer.bytes.capacity(), 192u * 48u);
  // A real picture of that size in a few kilobytes (one colour) is decoded; its memory goes
  // with the next picture of another size.
  const Bytes big = platform::testing::EncodeJpeg(Bytes(std::size_t{4000} * 3000 * 3, 0x60), 4000, 3000, TJPF_RGB,
                                                  TJSAMP_420);
  ASSERT_EQ(DecodeJpegFrame(big.data(), big.size(), &buffer, &format), 12000u * 3000u);
  ASSERT_EQ(DecodeJpegFrame(normal.data(), normal.size(), &buffer, &format), 192u * 48u);
  EXPECT_EQ(buffer.bytes.capacity(), 192u * 48u);
  // Smaller after larger, as a camera whose size is changed: no more than the new size either.
  const Bytes small = ColourJpeg(16, 16);
  ASSERT_EQ(DecodeJpegFrame(small.data(), small.size(), &buffer, &format), 48u * 16u);
  EXPECT_EQ(buffer.bytes.capacity(), 48u * 16u);
}

}  // namespace

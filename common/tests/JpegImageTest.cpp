/*
 * Checks the decoding of a JPEG, from memory or from a named file, into an image. An empty image
 * takes the picture's size, while a sized one acts as a canvas that must hold the picture at the
 * given offset. The result is the byte size of the whole image, or 0 on failure. Pixels are
 * compared with those of a reference decoder.
 */
#include "common/JpegImage.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/imaging/tests/JpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::Image;
using platform::testing::ColourJpeg;
using platform::testing::GreyJpeg;
using platform::testing::ReferenceDecode;

TEST(DecodeJpegToImage, AnEmptyImageTakesTheJpegsSize) {
  const auto jpeg = ColourJpeg(320, 240);
  Image image;
  // 320 * 240 * 3 = 230400. The offsets 7 and 9 have no effect, because an empty image is sized to
  // fit the picture.
  ASSERT_EQ(DecodeJpegToImage(jpeg.data(), jpeg.size(), &image, 7, 9), 230400u);
  EXPECT_EQ(image.Width(), 320);
  EXPECT_EQ(image.Height(), 240);
  EXPECT_EQ(image.Channels(), 3);
  EXPECT_EQ(image.Stride(), 960);
  const auto want = ReferenceDecode(jpeg, 320, 240, TJPF_RGB);
  // The flat comparison works only because 960 is a multiple of 4, so no padding lies between the
  // rows.
  EXPECT_TRUE(std::equal(want.begin(), want.end(), image.Data()));

  // Rows padded to 4 bytes.
  const auto odd = ColourJpeg(101, 3);
  Image padded;
  // 101 * 3 = 303 bytes are padded to 304, and the result counts the padding.
  ASSERT_EQ(DecodeJpegToImage(odd.data(), odd.size(), &padded, 0, 0), 304u * 3);
  EXPECT_EQ(padded.Stride(), 304);
}

TEST(DecodeJpegToImage, ASizedImageMustHoldThePictureOnBothAxes) {
  const auto jpeg = ColourJpeg(100, 40);
  // A 100 x 40 picture on a 120 x 60 canvas leaves room for offsets of 0 to 20 on both axes. 50 +
  // 100 passes the width, and 21 + 40 passes the height by one.
  Image narrow(120, 60, 3);
  EXPECT_EQ(DecodeJpegToImage(jpeg.data(), jpeg.size(), &narrow, 50, 0), 0u);
  EXPECT_EQ(DecodeJpegToImage(jpeg.data(), jpeg.size(), &narrow, 0, 21), 0u);
  EXPECT_EQ(DecodeJpegToImage(jpeg.data(), jpeg.size(), &narrow, -1, 0), 0u);
  // Refused calls must not have drawn a part of the picture.
  for (std::size_t i = 0; i < narrow.SizeBytes(); ++i) ASSERT_EQ(narrow.Data()[i], 0);

  // At (20, 20): the picture lands there and the rest stays.
  ASSERT_EQ(DecodeJpegToImage(jpeg.data(), jpeg.size(), &narrow, 20, 20), narrow.SizeBytes());
  const auto want = ReferenceDecode(jpeg, 100, 40, TJPF_RGB);
  // Column 20 starts at byte 20 * 3 = 60. The picture's last byte lies in row 20 + 39 = 59, column
  // 119. The bytes just above and just left of the corner must still be 0.
  EXPECT_EQ(narrow.Row(20)[60], want[0]);
  EXPECT_EQ(narrow.Row(59)[3 * 119 + 2], want.back());
  EXPECT_EQ(narrow.Row(19)[60], 0);
  EXPECT_EQ(narrow.Row(20)[59], 0);
}

TEST(DecodeJpegToImage, AGreyJpegMakesAOneChannelImage) {
  const auto jpeg = GreyJpeg(24, 16);
  Image empty;
  ASSERT_EQ(DecodeJpegToImage(jpeg.data(), jpeg.size(), &empty, 0, 0), 24u * 16);
  EXPECT_EQ(empty.Channels(), 1);
  // The size fits but the channels do not: the image is turned into a one-channel one and keeps
  // its alignment of 8.
  Image colour(24, 16, 3, 8);
  ASSERT_EQ(DecodeJpegToImage(jpeg.data(), jpeg.size(), &colour, 0, 0), 24u * 16);
  EXPECT_EQ(colour.Channels(), 1);
  EXPECT_EQ(colour.Alignment(), 8);
  const auto want = ReferenceDecode(jpeg, 24, 16, TJPF_GRAY);
  EXPECT_EQ(colour.Row(15)[23], want.back());
}

TEST(DecodeJpegToImage, ReadsFilesByName) {
  const auto jpeg = ColourJpeg(16, 8);
  const auto path = tamrel::testing::MakeTempDir("jpeg") / "still.jpg";
  tamrel::testing::WriteFile(path, std::string(jpeg.begin(), jpeg.end()));
  Image image;
  // A size of 0 makes the first argument a file name instead of JPEG bytes.
  EXPECT_EQ(DecodeJpegToImage(path.c_str(), 0, &image, 0, 0), 16u * 8 * 3);
  Image missing;
  EXPECT_EQ(DecodeJpegToImage("/nonexistent/still.jpg", 0, &missing, 0, 0), 0u);
  EXPECT_TRUE(missing.Empty());
}

TEST(DecodeJpegToImage, DamagedOrForeignDataGivesZero) {
  const auto jpeg = ColourJpeg(64, 64);
  // The decoder recovers from a frame cut short (grey to the end), but it is not a frame.
  const std::vector<std::uint8_t> truncated = platform::testing::CutInScan(jpeg);
  Image image;
  // One image serves all the bad inputs, so the checks for emptiness also show that no failed call
  // gave it a size.
  EXPECT_EQ(DecodeJpegToImage(truncated.data(), truncated.size(), &image, 0, 0), 0u);
  EXPECT_TRUE(image.Empty());
  const char text[] = "GIF89a and more";
  EXPECT_EQ(DecodeJpegToImage(text, sizeof text, &image, 0, 0), 0u);
  EXPECT_EQ(DecodeJpegToImage(jpeg.data(), jpeg.size(), nullptr, 0, 0), 0u);
  EXPECT_EQ(DecodeJpegToImage(nullptr, 10, &image, 0, 0), 0u);
  EXPECT_TRUE(image.Empty());
}

}  // namespace

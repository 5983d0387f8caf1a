/*
 * Encodes one synthetic colour frame in several forms and decodes the JPEGs again, so that each
 * form is judged by the bytes it produced. Colours builds the RGB frame, EncodeFrameJpeg
 * compresses it, and Decode returns the chroma subsampling and pixels that the test compares. The
 * sizes of the pictures are then compared between the forms and over rising compression.
 */
#include "frameprograms/Pictures.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>

namespace {

// A colourful frame: hues across, brightness down, with fine detail for the quality to show.
ViewerFrame Colours(int width, int height) {
  ViewerFrame frame;
  frame.width = width;
  frame.height = height;
  frame.rowBytes = width * 3;
  frame.pixels.resize(static_cast<std::size_t>(frame.rowBytes) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &frame.pixels[static_cast<std::size_t>(y) * frame.rowBytes + 3 * x];
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      // Blue flips between 0 and 200 every 3 pixels in both directions, detail fine enough that
      // 4:2:0 and lower quality visibly save bytes on it.
      p[2] = static_cast<std::uint8_t>(((x / 3 + y / 3) % 2) * 200);
    }
  }
  return frame;
}

struct Decoded {
  // No TJSAMP value is -1, so an unreadable header fails the subsampling checks; 0 would pass for
  // TJSAMP_444.
  int subsampling = -1;
  int width = 0;
  std::vector<std::uint8_t> rgb;
};

Decoded Decode(const std::vector<std::uint8_t>& jpeg) {
  Decoded d;
  tjhandle handle = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) == 0) {
    d.subsampling = subsampling;
    d.width = width;
    d.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    tjDecompress2(handle, jpeg.data(), jpeg.size(), d.rgb.data(), width, 0, height, TJPF_RGB, 0);
  }
  tjDestroy(handle);
  return d;
}

TEST(PicturesTest, EachFormIsThePictureItSays) {
  const ViewerFrame frame = Colours(320, 240);
  const PictureForm fast{QualityFromCompression(kDefaultCompression), false, false};
  const PictureForm full{fast.quality, false, true};
  const PictureForm grey{fast.quality, true, false};

  const Decoded fastPicture = Decode(EncodeFrameJpeg(frame, fast));
  EXPECT_EQ(fastPicture.subsampling, TJSAMP_420);
  EXPECT_EQ(Decode(EncodeFrameJpeg(frame, full)).subsampling, TJSAMP_444);
  const Decoded greyPicture = Decode(EncodeFrameJpeg(frame, grey));
  ASSERT_EQ(greyPicture.subsampling, TJSAMP_GRAY);
  ASSERT_EQ(greyPicture.width, 320);
  // Grey through and through: every pixel's three channels alike.
  for (std::size_t i = 0; i < greyPicture.rgb.size(); i += 3) {
    ASSERT_EQ(greyPicture.rgb[i], greyPicture.rgb[i + 1]);
    ASSERT_EQ(greyPicture.rgb[i], greyPicture.rgb[i + 2]);
  }
  // The colour picture keeps its colour.
  const std::size_t red = (120 * 320 + 300) * 3;  // right: much red
  // At pixel (300, 120) red is 300 * 255 / 320 = 239 and blue is 0, since 100 + 40 is even. The
  // margin of 60 leaves room for 4:2:0 averaging in blue from the neighbouring squares.
  EXPECT_GT(fastPicture.rgb[red] - fastPicture.rgb[red + 2], 60);

  // Full-frame pictures are the bigger, grey ones the smaller; more compression, smaller still.
  const std::size_t fastBytes = EncodeFrameJpeg(frame, fast).size();
  EXPECT_GT(EncodeFrameJpeg(frame, full).size(), fastBytes);
  EXPECT_LT(EncodeFrameJpeg(frame, grey).size(), fastBytes);
  // The largest size_t lets the first picture pass at any size; each later one must be smaller
  // than the one before.
  std::size_t last = SIZE_MAX;
  for (const int compression : {0, 40, 65, 90}) {
    const std::size_t bytes = EncodeFrameJpeg(frame, PictureForm{QualityFromCompression(compression), false, false}).size();
    EXPECT_LT(bytes, last) << compression;
    last = bytes;
  }
}

}  // namespace

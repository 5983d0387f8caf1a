/*
 * Exercises the copying primitives: red and blue swap, region copy, vertical flip, and splitting
 * to and joining from planes. Random source images are kept untouched as the reference, and
 * results are compared byte by byte, both for separate buffers and, where the function allows it,
 * in place. Further tests limit the work to a region of interest, leave out planes, or pass
 * arguments that must be refused with no byte changed.
 */
#include "platform/imaging/ImageCopy.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/imaging/Image.h"
#include "platform/imaging/tests/TestImages.h"

namespace platform {
namespace {

using testing::RandomImage;

// Widths around the vectorised spans exercise the spans and the tail; 1100 pixels cross the
// in-place chunk.
constexpr int kWidths[] = {1, 2, 5, 31, 32, 33, 70, 1100};

TEST(SwapRedBlue, ExchangesFirstAndThirdBytesCopyingAndInPlace) {
  for (int channels : {3, 4}) {
    for (int width : kWidths) {
      for (bool inPlace : {false, true}) {
        const Image src = RandomImage(width, 3, channels, 7 + width);
        // In place, the destination starts as a copy of the source, so src still holds the
        // original bytes after the swap. Otherwise the destination gets an alignment of 8, which
        // can make its stride differ from the source's.
        Image dst = inPlace ? src : Image(width, 3, channels, 8);
        // Both arms of the conditional need one type, hence the explicit ConstImageView around the
        // mutable view.
        ASSERT_TRUE(SwapRedBlue(inPlace ? ConstImageView(dst.View()) : src.View(), dst.View()));
        for (int y = 0; y < 3; ++y) {
          for (int x = 0; x < width; ++x) {
            const std::uint8_t* s = src.Row(y) + x * channels;
            const std::uint8_t* d = dst.Row(y) + x * channels;
            ASSERT_EQ(d[0], s[2]) << channels << "ch w" << width << " (" << x << "," << y << ")";
            ASSERT_EQ(d[1], s[1]);
            ASSERT_EQ(d[2], s[0]);
            if (channels == 4) {
              ASSERT_EQ(d[3], s[3]);
            }
          }
        }
      }
    }
  }
}

TEST(SwapRedBlue, KeepsRowPaddingAndBytesOutsideTheRegion) {
  Image image = RandomImage(10, 4, 3, 3);  // stride 32 of 30 bytes
  const Image before = image;
  image.SetRoi({2, 1, 5, 2});
  ASSERT_TRUE(SwapRedBlue(ConstImageView(image.View()), image.View()));
  for (int y = 0; y < 4; ++y) {
    for (int b = 0; b < image.Stride(); ++b) {
      // The region covers columns 2 to 6 of rows 1 and 2. At 3 bytes a pixel that is bytes 2 * 3 =
      // 6 up to, but not including, 7 * 3 = 21. Bytes 30 and 31 of each row are padding and count
      // as outside.
      const bool inside = y >= 1 && y < 3 && b >= 6 && b < 21;
      if (!inside) {
        ASSERT_EQ(image.Row(y)[b], before.Row(y)[b]) << y << ":" << b;
      }
    }
  }
  // Shows that the swap did happen, since the loop above would also pass if nothing had been
  // written. Byte 6 is the first byte of the region's first pixel and takes the value of its
  // third, byte 8.
  EXPECT_EQ(image.Row(1)[6], before.Row(1)[8]);
}

TEST(CopyImage, CopiesRegionsBetweenDifferentStrides) {
  const Image src = RandomImage(9, 7, 3, 1);
  Image dst(5, 4, 3, 8);
  Image region = src;
  region.SetRoi({3, 2, 5, 4});
  // The cast selects the const overload of View(), which gives the read-only view for the source.
  ASSERT_TRUE(CopyImage(static_cast<const Image&>(region).View(), dst.View()));
  for (int y = 0; y < 4; ++y) {
    // The region starts at column 3, so 9 bytes into the row, and is 5 pixels or 15 bytes wide.
    // Its first row is row 2 of the source.
    for (int b = 0; b < 15; ++b) ASSERT_EQ(dst.Row(y)[b], src.Row(y + 2)[9 + b]);
  }
}

TEST(FlipVertical, ReversesRowsCopyingAndInPlace) {
  // One row maps to itself, four rows swap in pairs, and five leave a middle row that has to stay
  // in place.
  for (int height : {1, 4, 5}) {
    const Image src = RandomImage(6, height, 4, height);
    Image copy(6, height, 4);
    ASSERT_TRUE(FlipVertical(src.View(), copy.View()));
    Image inPlace = src;
    ASSERT_TRUE(FlipVertical(ConstImageView(inPlace.View()), inPlace.View()));
    for (int y = 0; y < height; ++y) {
      for (int b = 0; b < 24; ++b) {
        ASSERT_EQ(copy.Row(y)[b], src.Row(height - 1 - y)[b]);
        ASSERT_EQ(inPlace.Row(y)[b], src.Row(height - 1 - y)[b]);
      }
    }
  }
}

TEST(PlanarCopy, RoundTripsAndSkipsNullPlanes) {
  for (int channels : {1, 3, 4}) {
    for (int width : kWidths) {
      const Image src = RandomImage(width, 3, channels, 11 * width + channels);
      // Rounds up to a multiple of 16, so most widths leave a gap after each plane row: 33 becomes
      // 48, while 32 stays 32.
      const int planeStride = (width + 15) / 16 * 16;
      std::vector<std::uint8_t> storage(static_cast<std::size_t>(planeStride) * 3 * 4);
      Planes planes;
      planes.stride = planeStride;
      // The planes lie one after another in the storage, each taking three rows of planeStride
      // bytes.
      for (int c = 0; c < channels; ++c) planes.plane[c] = storage.data() + c * planeStride * 3;
      ASSERT_TRUE(CopyPackedToPlanar(src.View(), planes));
      for (int c = 0; c < channels; ++c) {
        // Only the last row is compared here; the round trip below compares every row.
        for (int x = 0; x < width; ++x) ASSERT_EQ(planes.plane[c][2 * planeStride + x], src.Row(2)[x * channels + c]);
      }
      Image back(width, 3, channels);
      ASSERT_TRUE(CopyPlanarToPacked(planes, back.View()));
      for (int y = 0; y < 3; ++y) {
        for (int b = 0; b < width * channels; ++b) ASSERT_EQ(back.Row(y)[b], src.Row(y)[b]);
      }
    }
  }
  // Only the second plane: it receives the second byte of every pixel, and joining it back
  // changes only that byte.
  const Image src = RandomImage(40, 2, 3, 5);
  // Sized for one plane of two rows, 40 bytes each, with no padding.
  std::vector<std::uint8_t> green(40 * 2);
  Planes one;
  one.plane[1] = green.data();
  one.stride = 40;
  ASSERT_TRUE(CopyPackedToPlanar(src.View(), one));
  for (int x = 0; x < 40; ++x) EXPECT_EQ(green[40 + x], src.Row(1)[3 * x + 1]);
  Image target(40, 2, 3);
  ASSERT_TRUE(CopyPlanarToPacked(one, target.View()));
  // Pixel 7 of the second row starts at byte 21. Its first byte still has the zero the image was
  // created with, while its second byte came from the plane.
  EXPECT_EQ(target.Row(1)[3 * 7], 0);
  EXPECT_EQ(target.Row(1)[3 * 7 + 1], src.Row(1)[3 * 7 + 1]);
}

TEST(CopyPrimitives, RefuseBadArgumentsWithoutWriting) {
  Image a = RandomImage(8, 8, 3, 9);
  Image b(8, 8, 3);
  Image small(7, 8, 3);
  Image grey(8, 8, 1);
  // Keeps the original bytes of a for the comparison at the end.
  Image shifted = a;  // an overlapping but different area of the same buffer
  const ImageView whole = a.View();
  // Starts one pixel to the right of part, so the two 7 x 7 areas share six columns. Copying
  // between them could overwrite source pixels before they are read, unlike the exact in-place
  // case, which is accepted.
  const ImageView offset{whole.data + 3, 7, 7, 3, whole.stride};
  const ConstImageView part{whole.data, 7, 7, 3, whole.stride};
  Planes noPlanes;
  // The stride is wide enough for 8 pixels, which leaves the absence of any plane as the reason to
  // refuse.
  noPlanes.stride = 8;
  Planes narrow;
  std::vector<std::uint8_t> plane(64);
  narrow.plane[0] = plane.data();
  // One byte short of the 8 pixels in a row, so plane rows would overlap.
  narrow.stride = 7;

  EXPECT_FALSE(CopyImage(a.View(), small.View()));
  EXPECT_FALSE(CopyImage(a.View(), grey.View()));
  EXPECT_FALSE(CopyImage(ConstImageView{}, b.View()));
  EXPECT_FALSE(CopyImage(part, offset));
  EXPECT_FALSE(FlipVertical(part, offset));
  EXPECT_FALSE(SwapRedBlue(part, offset));
  EXPECT_FALSE(SwapRedBlue(grey.View(), grey.View()));
  EXPECT_FALSE(SwapRedBlue(a.View(), small.View()));
  EXPECT_FALSE(CopyPackedToPlanar(a.View(), noPlanes));
  EXPECT_FALSE(CopyPackedToPlanar(a.View(), narrow));
  EXPECT_FALSE(CopyPlanarToPacked(narrow, b.View()));
  // b was the destination of several refused calls and must still be all zero, as created.
  for (std::size_t i = 0; i < b.SizeBytes(); ++i) ASSERT_EQ(b.Data()[i], 0);
  for (std::size_t i = 0; i < a.SizeBytes(); ++i) ASSERT_EQ(a.Data()[i], shifted.Data()[i]);
}

}  // namespace
}  // namespace platform

/*
 * Covers the image container and its memory: stride padding, rejected geometry, regions of
 * interest, views, wrapped foreign buffers and the pixel allocator. Most tests build an Image and
 * inspect its geometry or raw bytes, since views and copies depend on both. The last one bypasses
 * Image and asks the operating system which pages of an allocated buffer are resident.
 */
#include "platform/imaging/Image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Image, StrideIsPaddedToTheAlignment) {
  struct Case { int width, channels, alignment, stride; };
  // The stride is width times channels, rounded up to the alignment: 5 * 3 = 15 becomes 16, while
  // 320 * 3 = 960 is a multiple of 4 already and stays.
  for (const Case& c : {Case{1, 1, 4, 4}, Case{5, 3, 4, 16}, Case{5, 3, 8, 16}, Case{6, 3, 8, 24},
                        Case{320, 3, 4, 960}, Case{7, 4, 8, 32}}) {
    Image image(c.width, 2, c.channels, c.alignment);
    ASSERT_FALSE(image.Empty());
    EXPECT_EQ(image.Stride(), c.stride) << c.width << "x" << c.channels << " align " << c.alignment;
    EXPECT_EQ(image.SizeBytes(), static_cast<size_t>(c.stride) * 2);
  }
}

TEST(Image, InvalidGeometryGivesAnEmptyImage) {
  // In turn: zero width, zero height, negative width, an unsupported channel count, an unsupported
  // alignment, and a width one above the limit.
  for (auto [w, h, ch, al] : {std::tuple{0, 1, 3, 4}, {1, 0, 3, 4}, {-5, 5, 3, 4}, {5, 5, 2, 4},
                              {5, 5, 3, 2}, {Image::kMaxDimension + 1, 1, 1, 4}}) {
    Image image(w, h, ch, al);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.SizeBytes(), 0u);
  }
}

TEST(Image, RoiIsClippedToTheImage) {
  Image image(100, 50, 1);
  EXPECT_EQ(image.Roi(), (Rect{0, 0, 100, 50}));
  image.SetRoi({90, 40, 30, 30});
  EXPECT_EQ(image.Roi(), (Rect{90, 40, 10, 10}));
  // This region ends at -5, before the first pixel, so clipping leaves an empty rectangle rather
  // than going back to the whole image.
  image.SetRoi({-10, -10, 5, 5});
  EXPECT_EQ(image.Roi(), (Rect{0, 0, 0, 0}));
  image.ResetRoi();
  EXPECT_FALSE(image.HasRoi());
}

TEST(Image, ViewCoversTheRegionOfInterest) {
  Image image(10, 6, 3, 8);
  EXPECT_EQ(image.View().data, image.Data());
  image.SetRoi({2, 3, 4, 2});
  const ImageView view = image.View();
  // Row 3, then two pixels of 3 bytes each.
  EXPECT_EQ(view.data, image.Row(3) + 6);
  EXPECT_EQ(view.width, 4);
  EXPECT_EQ(view.height, 2);
  // The view steps by the stride of the full image, because its rows still lie in that image's
  // buffer.
  EXPECT_EQ(view.stride, image.Stride());
  EXPECT_TRUE(view.Valid());
  // Column 20 is beyond the 10 columns, so the region is empty and its view must be invalid.
  image.SetRoi({20, 0, 5, 5});
  EXPECT_FALSE(image.View().Valid());
  EXPECT_FALSE(Image().View().Valid());
}

TEST(Image, WrapBufferChecksTheGeometryAgainstTheCapacity) {
  std::uint8_t buffer[100];
  // 3 rows of 30 bytes at a stride of 32: 2 * 32 + 30 = 94 bytes.
  EXPECT_TRUE(WrapBuffer(buffer, 94, 10, 3, 3, 32).Valid());
  // One byte short of the 94 needed. The padding after the last row is not counted, otherwise 96
  // would be required.
  EXPECT_FALSE(WrapBuffer(buffer, 93, 10, 3, 3, 32).Valid());
  EXPECT_FALSE(WrapBuffer(buffer, 100, 10, 3, 3, 29).Valid());  // rows would overlap
  EXPECT_FALSE(WrapBuffer(nullptr, 100, 1, 1, 1, 1).Valid());
  // 5 pixels of 2 bytes fit both the stride and the capacity, so the channel count is what gets
  // refused.
  EXPECT_FALSE(WrapBuffer(buffer, 100, 5, 5, 2, 10).Valid());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// Pictures below and above the size from which buffers come with their pages present: each is
// zero-filled, writable to its last byte, and its copy is equal and its own.
TEST(Image, BuffersOfEverySizeAreZeroFilledWritableAndCopied) {
  for (const int side : {16, 640, 2000, 4000}) {
    Image image(side, side, 3, 8);
    ASSERT_FALSE(image.Empty()) << side;
    const std::size_t bytes = image.SizeBytes();
    EXPECT_EQ(image.Data()[0], 0) << side;
    EXPECT_EQ(image.Data()[bytes / 2], 0) << side;
    EXPECT_EQ(image.Data()[bytes - 1], 0) << side;
    // Marks both ends of the buffer, to show that they are writable and that the copy below
    // carries them over.
    image.Data()[0] = 1;
    image.Data()[bytes - 1] = 2;
    Image copy = image;
    EXPECT_EQ(copy.Data()[0], 1) << side;
    EXPECT_EQ(copy.Data()[bytes - 1], 2) << side;
    copy.Data()[0] = 3;
    EXPECT_EQ(image.Data()[0], 1) << side;
    // Creating a picture again in an image that has been written to must still give zeros at its
    // end.
    ASSERT_TRUE(image.Create(side / 2, side / 2, 3, 8));
    EXPECT_EQ(image.Data()[image.SizeBytes() - 1], 0) << side;
  }
}

// A big picture's buffer has every page in memory once it exists: its first write takes no
// page faults.
TEST(Image, ABigBufferHasItsPagesPresentFromTheStart) {
  // The largest size_t stands for a threshold no buffer reaches, so there would be no present
  // pages to look for.
  if (PixelAllocator<std::uint8_t>::kPrefaultBytes == static_cast<std::size_t>(-1)) {
    GTEST_SKIP() << "the sanitizer builds take every buffer from operator new";
  }
  PixelAllocator<std::uint8_t> allocator;
  const std::size_t bytes = PixelAllocator<std::uint8_t>::kPrefaultBytes * 2;
  std::uint8_t* buffer = allocator.allocate(bytes);
  const long page = ::sysconf(_SC_PAGESIZE);
  // One entry per page, rounded up: with 4096-byte pages, 8193 bytes would need 3.
  std::vector<unsigned char> resident((bytes + page - 1) / page);
  // Nothing may write to the buffer before this call, as a write would itself bring pages in.
  // mincore also requires a page-aligned address, so the assertion fails if the allocator returns
  // any other.
  ASSERT_EQ(::mincore(buffer, bytes, resident.data()), 0);
  // Only the lowest bit of each entry says whether the page is resident; the other bits are masked
  // off.
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char r) { return (r & 1) != 0; }),
            static_cast<std::ptrdiff_t>(resident.size()));
  allocator.deallocate(buffer, bytes);
}

}  // namespace
}  // namespace platform

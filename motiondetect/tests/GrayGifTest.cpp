/*
 * Checks the grey GIF writer at three depths: the exact bytes of one encoded picture, the decoding
 * of files of several shapes by giflib, and the refusal of bad input or failed writes. Pixels lose
 * their lowest bit, so level v is stored as index v >> 1 and shown as 2 * (v >> 1). The tests
 * share a generated picture whose row stride may exceed its width, which exposes code that mixes
 * the two up.
 */
#include "motiondetect/GrayGif.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include "TestSupport.h"

namespace {

// 112 x 84 grey picture with every level present, stored with a padded stride.
std::vector<std::uint8_t> EventPicture(int width, int height, int stride) {
  // Padding keeps the filler 0xAA, which would appear as index 85 if an encoder read past the
  // width of a row.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * height, 0xAA);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * stride + x] = static_cast<std::uint8_t>((x * 7 + y * 13) & 0xFF);
  return pixels;
}

TEST(GrayGif, EventPictureIsByteExact) {
  const std::vector<std::uint8_t> pixels = EventPicture(112, 84, 112);
  const std::vector<std::uint8_t> f = EncodeGrayGif(112, 84, pixels.data(), 112);
  // 408 bytes before the pixel data, 74 * 128 for the full sub-blocks, 87 for the last one, then
  // the terminator and the trailer: 9969.
  ASSERT_EQ(f.size(), 9969u);

  // Width and height are little-endian: 0x70 is 112 and 0x54 is 84. In the flags 0xE6 the top bit
  // announces a global colour table and the low three bits, 6, give it 2^(6+1) = 128 entries.
  const std::vector<std::uint8_t> head = {'G', 'I', 'F', '8', '9', 'a', 0x70, 0x00, 0x54, 0x00, 0xE6, 0x00, 0x00};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), f.begin()));
  for (int i = 0; i < 128; ++i)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(f[13 + 3 * i + c], 2 * i) << "entry " << i;
  // The descriptor follows 13 header bytes and 128 * 3 = 384 palette bytes, hence offset 397. Its
  // last value here, 7, is the LZW minimum code size, which makes 128 the clear code and 129 the
  // end code.
  const std::vector<std::uint8_t> descriptor = {0x2C, 0, 0, 0, 0, 0x70, 0x00, 0x54, 0x00, 0x00, 0x07};
  EXPECT_TRUE(std::equal(descriptor.begin(), descriptor.end(), f.begin() + 397));

  // 74 full sub-blocks, each closed by a clear code; 125 pixels in the first, 126 in the others;
  // then 85 pixels and the end code.
  std::size_t p = 408;
  // Counts pixels across sub-blocks. Codes start 8 bits wide, and a clear code comes before the
  // decoder's table would need 9 bits, so each code stays a whole byte that can be compared
  // directly.
  std::size_t pixel = 0;
  for (int block = 0; block < 74; ++block) {
    ASSERT_EQ(f[p], 127) << "block " << block;
    // The first block opens with an additional clear code at offset 1, so its pixels start at
    // offset 2 and there is one fewer of them.
    const std::size_t first = block == 0 ? 2 : 1;
    if (block == 0) {
      EXPECT_EQ(f[p + 1], 128);
    }
    for (std::size_t i = first; i < 127; ++i, ++pixel) ASSERT_EQ(f[p + i], pixels[pixel] >> 1) << pixel;
    EXPECT_EQ(f[p + 127], 128);
    p += 128;
  }
  ASSERT_EQ(f[p], 86);
  for (std::size_t i = 1; i < 86; ++i, ++pixel) ASSERT_EQ(f[p + i], pixels[pixel] >> 1);
  EXPECT_EQ(f[p + 86], 129);
  // 125 + 73 * 126 + 85 = 9408 = 112 * 84, so no pixel was dropped or repeated.
  EXPECT_EQ(pixel, 9408u);
  EXPECT_EQ(f[p + 87], 0x00);
  EXPECT_EQ(f[p + 88], 0x3B);
}

TEST(GrayGif, FilesDecodeWithGiflib) {
  const std::filesystem::path dir = tamrel::testing::MakeTempDir("gif");
  struct Case { int width, height, stride; };
  // 126 pixels fill the first block exactly with its clear code; 1 x 1 is the smallest picture.
  for (const Case& c : {Case{112, 84, 112}, Case{113, 3, 120}, Case{125, 1, 125}, Case{126, 1, 128}, Case{1, 1, 4},
                        Case{300, 200, 304}}) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    std::vector<std::uint8_t> pixels = EventPicture(c.width, c.height, c.stride);
    pixels[0] = 255;  // 254 and 255 both become level 127
    // In a picture one pixel wide, pixels[1] is padding or belongs to another row, so it is left
    // alone.
    if (pixels.size() > 1 && c.width > 1) pixels[1] = 254;
    char name[32];
    std::snprintf(name, sizeof name, "p%dx%d.gif", c.width, c.height);
    const std::filesystem::path path = dir / name;
    ASSERT_TRUE(WriteGrayGif(path.string(), c.width, c.height, pixels.data(), c.stride));

    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr) << error;
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << gif->Error;
    ASSERT_EQ(gif->ImageCount, 1);
    EXPECT_EQ(gif->SWidth, c.width);
    EXPECT_EQ(gif->SHeight, c.height);
    ASSERT_NE(gif->SColorMap, nullptr);
    EXPECT_EQ(gif->SColorMap->ColorCount, 128);
    const SavedImage& image = gif->SavedImages[0];
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        // giflib's raster has no row padding, so it is indexed by width while the source is
        // indexed by stride.
        const int index = image.RasterBits[y * c.width + x];
        ASSERT_EQ(index, pixels[static_cast<std::size_t>(y) * c.stride + x] >> 1) << x << "," << y;
        ASSERT_EQ(gif->SColorMap->Colors[index].Red, 2 * index);
      }
    EXPECT_EQ(gif->SColorMap->Colors[image.RasterBits[0]].Green, 254);
    DGifCloseFile(gif, &error);
  }
}

TEST(GrayGif, BadArgumentsAndFailedWritesLeaveNoFile) {
  const std::filesystem::path dir = tamrel::testing::MakeTempDir("gif");
  std::vector<std::uint8_t> pixels(64, 10);
  EXPECT_FALSE(WriteGrayGif((dir / "a.gif").string(), 0, 8, pixels.data(), 8));
  EXPECT_FALSE(WriteGrayGif((dir / "a.gif").string(), 8, 8, nullptr, 8));
  // A stride of 7 cannot hold a row of 8 pixels.
  EXPECT_FALSE(WriteGrayGif((dir / "a.gif").string(), 8, 8, pixels.data(), 7));
  // GIF stores dimensions in 16 bits, so 70000 cannot be represented. The refusal has to come
  // before any pixel is read, as the buffer holds just 64.
  EXPECT_FALSE(WriteGrayGif((dir / "a.gif").string(), 70000, 1, pixels.data(), 70000));
  EXPECT_FALSE(WriteGrayGif((dir / "no" / "a.gif").string(), 8, 8, pixels.data(), 8));
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  // A write cut short by the file size limit: no file, and an earlier picture stays intact.
  ASSERT_TRUE(WriteGrayGif((dir / "b.gif").string(), 8, 8, pixels.data(), 8));
  const auto before = std::filesystem::file_size(dir / "b.gif");
  ::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write beyond the limit returns an error instead of ending the test
  // process.
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // Lowering the soft limit alone lets the process raise it again afterwards. 1000 bytes is well
  // below the 9969 this picture needs.
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::vector<std::uint8_t> big = EventPicture(112, 84, 112);
  // Results are kept and checked after the limit is restored, so that the test's own output is not
  // subject to it.
  const bool cut = WriteGrayGif((dir / "c.gif").string(), 112, 84, big.data(), 112);
  const bool replaced = WriteGrayGif((dir / "b.gif").string(), 112, 84, big.data(), 112);
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_FALSE(cut);
  EXPECT_FALSE(replaced);
  EXPECT_FALSE(std::filesystem::exists(dir / "c.gif"));
  EXPECT_EQ(std::filesystem::file_size(dir / "b.gif"), before);
  // b.gif is the single entry left, so no temporary file remains either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace

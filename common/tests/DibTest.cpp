/*
 * Builds bitmap files with Bmp and PackRows, loads them through LoadDibFile or ReadDibFile and
 * checks the packed block, then its pixels through DibToImage. A good file gives a block with a
 * 40-byte header, then masks or colour table, then the bits; a refused file gives an empty block.
 * Reading and converting are judged apart, since RLE bits load but do not convert. PackRows counts
 * rows as stored and PixelAt from the top, so in a bottom-up bitmap the last stored row is y = 0.
 */
#include "common/Dib.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "common/DibToImage.h"
#include "common/tests/BmpBuilder.h"
#include "platform/imaging/Image.h"
#include "tests/support/TestSupport.h"

namespace {

using tamrel::testing::Bmp;
using tamrel::testing::PackRows;

// Copies with memcpy because the offset need not be aligned. Nothing checks the length here, so
// callers first make sure that the block was loaded.
std::uint32_t Field32(const DibBlock& block, std::size_t at) {
  std::uint32_t v;
  std::memcpy(&v, block.data() + at, 4);
  return v;
}

DibBlock Load(const Bmp& bmp) {
  const auto path = tamrel::testing::MakeTempDir("dib") / "frame.dib";
  tamrel::testing::WriteFile(path, bmp.File());
  return LoadDibFile(path.string());
}

// 0x00RRGGBB of pixel (x, y) of a converted image, y counted from the top.
std::uint32_t PixelAt(const platform::Image& image, int x, int y) {
  const std::uint8_t* p = image.Row(y) + x * image.Channels();
  return (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];  // B, G, R bytes
}

// The image is sized from the block's own accessors; DibHeight is positive for top-down rows too,
// so it can serve as the image height.
platform::Image Convert(const DibBlock& block) {
  platform::Image image(DibWidth(block), DibHeight(block), 3);
  EXPECT_TRUE(DibToImage(block, image.View()));
  return image;
}

TEST(ReadDibFile, EightBitsWithoutCountsGetTheFullTableAndTheComputedSize) {
  Bmp bmp;
  bmp.width = 3;
  bmp.height = 2;
  bmp.bitCount = 8;
  bmp.palette.assign(256, 0);
  bmp.palette[1] = 0x123456;
  bmp.bits = PackRows(3, 2, 8, [](int x, int) { return x == 1 ? 1u : 0u; });
  const DibBlock block = Load(bmp);
  // Header 40, table 256 * 4 = 1024, and two rows of 3 bytes padded to 4 make 8. The file gave 0
  // for both the colour count and the image size; the block has them filled in.
  ASSERT_EQ(block.size(), 40u + 1024 + 8);
  EXPECT_EQ(DibNumColors(block), 256u);
  EXPECT_EQ(Field32(block, 32), 256u);  // stored back
  EXPECT_EQ(Field32(block, 20), 8u);    // 2 rows of 4 bytes
  EXPECT_EQ(DibPaletteSize(block), 1024u);
  EXPECT_EQ(DibBits(block), block.data() + 40 + 1024);
  EXPECT_EQ(PixelAt(Convert(block), 1, 0), 0x123456u);
}

TEST(ReadDibFile, TwentyFourBitsHaveNoTableAndTheBitsFollowTheHeader) {
  Bmp bmp;
  bmp.width = 5;
  bmp.height = 3;
  bmp.bits = PackRows(5, 3, 24, [](int x, int r) { return static_cast<std::uint32_t>(0x010203 * (x + 1) + r); });
  const DibBlock block = Load(bmp);
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(DibNumColors(block), 0u);
  EXPECT_EQ(DibPaletteSize(block), 0u);
  EXPECT_EQ(DibBits(block), block.data() + 40);
  EXPECT_EQ(DibWidth(block), 5);
  EXPECT_EQ(DibHeight(block), 3);
  EXPECT_FALSE(DibTopDown(block));
  // Bottom-up: the last stored row is the top row.
  const platform::Image image = Convert(block);
  EXPECT_EQ(PixelAt(image, 4, 0), 0x010203u * 5 + 2);
  EXPECT_EQ(PixelAt(image, 0, 2), 0x010203u);
}

TEST(ReadDibFile, RefusesACoreHeaderFileWhileTheAccessorsReadCoreBlocks) {
  Bmp bmp;
  bmp.headerSize = 12;
  bmp.width = 4;
  bmp.height = 1;
  bmp.bitCount = 4;
  bmp.palette = {0x000000, 0xFF8000};
  bmp.bits = PackRows(4, 1, 4, [](int x, int) { return x % 2u; });
  EXPECT_TRUE(Load(bmp).empty());

  // The same bitmap as a packed core block: 12-byte header, 16 entries of 3 bytes, the bits.
  const std::string file = bmp.File();
  DibBlock core(file.begin() + 14, file.begin() + 14 + 12);
  // A core header has no colour count, so 4 bits mean a full table of 16 entries, 48 bytes. The
  // two given colours are filled up with black; otherwise the bits would be looked for too far on.
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t entry = i < 2 ? bmp.palette[i] : 0;
    core.push_back(entry & 0xFF);
    core.push_back((entry >> 8) & 0xFF);
    core.push_back((entry >> 16) & 0xFF);
  }
  core.insert(core.end(), bmp.bits.begin(), bmp.bits.end());
  EXPECT_EQ(DibWidth(core), 4);
  EXPECT_EQ(DibHeight(core), 1);
  EXPECT_EQ(DibNumColors(core), 16u);
  EXPECT_EQ(DibPaletteSize(core), 48u);
  EXPECT_EQ(DibBits(core), core.data() + 12 + 48);
  const platform::Image image = Convert(core);
  EXPECT_EQ(PixelAt(image, 0, 0), 0u);
  EXPECT_EQ(PixelAt(image, 1, 0), 0xFF8000u);
}

TEST(ReadDibFile, NormalisesLongerHeadersAndKeepsTheirMasksAndTables) {
  for (int headerSize : {40, 52, 56, 108, 124}) {
    // 32 bits with unusual masks: red in the second byte, green in the third, blue in the top one.
    Bmp masked;
    masked.headerSize = headerSize;
    masked.bitCount = 32;
    masked.compression = 3;
    masked.masks[0] = 0x0000FF00;
    masked.masks[1] = 0x00FF0000;
    masked.masks[2] = 0xFF000000;
    // Stored row 1 is the top row. Of 0x30201000 the masks take red 0x10, green 0x20 and blue
    // 0x30, which gives 0x102030; the usual B, G, R order would give 0x201000.
    masked.bits = PackRows(2, 2, 32, [](int x, int r) { return x == 0 && r == 1 ? 0x30201000u : 0u; });
    const DibBlock block = Load(masked);
    ASSERT_FALSE(block.empty()) << headerSize;
    EXPECT_EQ(Field32(block, 0), 40u);
    EXPECT_EQ(Field32(block, 16), 3u);
    EXPECT_EQ(Field32(block, 40), 0x0000FF00u);
    EXPECT_EQ(Field32(block, 48), 0xFF000000u);
    // Whatever the header's length in the file, the block has 40 bytes of header and three masks
    // of 4 bytes, so the bits start at 52.
    EXPECT_EQ(DibBits(block), block.data() + 52);
    EXPECT_EQ(PixelAt(Convert(block), 0, 0), 0x102030u) << headerSize;

    // 16 bits 5-6-5.
    Bmp rgb565 = masked;
    rgb565.bitCount = 16;
    rgb565.masks[0] = 0xF800;
    rgb565.masks[1] = 0x07E0;
    rgb565.masks[2] = 0x001F;
    // Red 31 of 31 becomes 0xFF and green 32 of 63 becomes 130, which is 0x82; blue is 0.
    rgb565.bits = PackRows(2, 2, 16, [](int, int) { return 0xF800u | (32u << 5); });
    EXPECT_EQ(PixelAt(Convert(Load(rgb565)), 1, 1), 0xFF8200u) << headerSize;

    // 8 bits with a two-entry table behind the long header.
    Bmp indexed;
    indexed.headerSize = headerSize;
    indexed.bitCount = 8;
    indexed.colorsUsed = 2;
    indexed.palette = {0x0000FF, 0xABCDEF};
    indexed.bits = PackRows(2, 2, 8, [](int x, int) { return static_cast<std::uint32_t>(x); });
    const DibBlock small = Load(indexed);
    ASSERT_FALSE(small.empty()) << headerSize;
    EXPECT_EQ(DibBits(small), small.data() + 40 + 8);
    EXPECT_EQ(PixelAt(Convert(small), 1, 0), 0xABCDEFu) << headerSize;
  }
}

TEST(ReadDibFile, TopDownRowsComeOutTopFirst) {
  Bmp bmp;
  bmp.width = 1;
  bmp.height = -3;
  // Row r holds r + 1, so y = 0 must give 1 here, where a bottom-up reading would give 3.
  bmp.bits = PackRows(1, 3, 24, [](int, int r) { return static_cast<std::uint32_t>(r + 1); });
  const DibBlock block = Load(bmp);
  ASSERT_FALSE(block.empty());
  EXPECT_TRUE(DibTopDown(block));
  EXPECT_EQ(DibHeight(block), 3);
  const platform::Image image = Convert(block);
  EXPECT_EQ(PixelAt(image, 0, 0), 1u);
  EXPECT_EQ(PixelAt(image, 0, 2), 3u);
}

TEST(ReadDibFile, FindsTheBitsAtTheirOffset) {
  Bmp bmp;
  bmp.width = 2;
  bmp.height = 1;
  // The builder fills the gap with 0x77, so bits taken straight after the header would show up as
  // 0x777777 and not as 0x222222.
  bmp.gap = 10;
  bmp.bits = PackRows(2, 1, 24, [](int x, int) { return 0x111111u * (x + 1); });
  EXPECT_EQ(PixelAt(Convert(Load(bmp)), 1, 0), 0x222222u);
  // An offset of 0 means that the bits follow the header and table directly, so the gap has to go
  // first.
  bmp.gap = 0;
  bmp.zeroBitsOffset = true;
  EXPECT_EQ(PixelAt(Convert(Load(bmp)), 1, 0), 0x222222u);
}

TEST(ReadDibFile, RefusesDamagedHeadersAndShortFiles) {
  const auto base = [] {
    Bmp b;
    b.width = 4;
    b.height = 2;
    b.bitCount = 4;
    b.palette.assign(16, 0);
    b.bits = PackRows(4, 2, 4, [](int, int) { return 1u; });
    return b;
  };
  struct Case { const char* what; std::function<void(Bmp&)> damage; };
  // The entries damage a bitmap that loads well, so a refusal comes from the damage. The 16384
  // square at 32 bits would need 1 GiB of bits, which the file does not hold. INT32_MIN has no
  // positive counterpart in 32 bits, so its sign cannot simply be turned. The offset 62 falls
  // inside the table, which runs from 54 to 118.
  const Case cases[] = {
      {"more colours than 4 bits index", [](Bmp& b) { b.colorsUsed = 17; }},
      {"width 0", [](Bmp& b) { b.width = 0; }},
      {"negative width", [](Bmp& b) { b.width = -4; }},
      {"height 0", [](Bmp& b) { b.height = 0; }},
      {"too wide", [](Bmp& b) { b.width = 16385; }},
      {"too tall top-down", [](Bmp& b) { b.height = -16385; }},
      {"most negative height", [](Bmp& b) { b.height = INT32_MIN; }},
      {"7 bits per pixel", [](Bmp& b) { b.bitCount = 7; }},
      {"RLE8 at 4 bits", [](Bmp& b) { b.compression = 1; }},
      {"JPEG compression", [](Bmp& b) { b.compression = 4; }},
      {"bitfields at 4 bits", [](Bmp& b) { b.compression = 3; }},
      {"top-down RLE4", [](Bmp& b) { b.compression = 2; b.height = -2; b.sizeImage = 8; }},
      {"RLE without a size", [](Bmp& b) { b.compression = 2; b.sizeImage = 0; }},
      {"bits cut short", [](Bmp& b) { b.bits.pop_back(); }},
      {"bits offset into the table", [](Bmp& b) { b.bitsOffsetOverride = 14 + 40 + 8; }},
      {"bits offset beyond the file", [](Bmp& b) { b.bitsOffsetOverride = 5000; }},
      {"a size far beyond the file", [](Bmp& b) { b.width = 16384; b.height = 16384; b.bitCount = 32; b.palette.clear(); }},
      {"an unknown header size", [](Bmp& b) { b.headerSize = 64; }},
      {"a header cut short", [](Bmp& b) { b.headerSize = 124; b.palette.clear(); b.bits.clear(); b.zeroBitsOffset = true; }},
  };
  ASSERT_FALSE(Load(base()).empty());
  for (const Case& c : cases) {
    Bmp bmp = base();
    c.damage(bmp);
    std::string file = bmp.File();
    // File pads the header to its stated 124 bytes, so the cut has to be made in the finished
    // bytes: 14 + 60 of 138 remain.
    if (std::string(c.what) == "a header cut short") file.resize(14 + 60);
    const auto path = tamrel::testing::MakeTempDir("bad") / "x.bmp";
    tamrel::testing::WriteFile(path, file);
    EXPECT_TRUE(LoadDibFile(path.string()).empty()) << c.what;
  }
  std::string notBitmap = base().File();
  notBitmap[0] = 'P';
  const auto path = tamrel::testing::MakeTempDir("bad") / "x.bmp";
  tamrel::testing::WriteFile(path, notBitmap);
  EXPECT_TRUE(LoadDibFile(path.string()).empty());
  EXPECT_TRUE(LoadDibFile("/nonexistent/frame.dib").empty());
}

TEST(ReadDibFile, ReadsFromTheCurrentPositionOfAFileOrAStream) {
  Bmp bmp;
  bmp.width = 3;
  bmp.height = 2;
  bmp.gap = 3;
  bmp.bits = PackRows(3, 2, 24, [](int x, int r) { return static_cast<std::uint32_t>(x + 3 * r); });
  const std::string file = bmp.File();
  const auto path = tamrel::testing::MakeTempDir("pos") / "f";
  // The bits offset counts from where the bitmap starts, not from the start of the file; the four
  // bytes in front would expose a reader that mixes up the two.
  tamrel::testing::WriteFile(path, "junk" + file);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 4, SEEK_SET), 4);
  const DibBlock fromFile = ReadDibFile(fd);
  ::close(fd);
  ASSERT_FALSE(fromFile.empty());

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The 81-byte file fits into the pipe, so one thread can write first and read afterwards. The
  // writing end is then closed so that the reader meets an end of file instead of waiting.
  ASSERT_EQ(write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
  ::close(fds[1]);
  const DibBlock fromStream = ReadDibFile(fds[0]);
  ::close(fds[0]);
  EXPECT_EQ(fromStream, fromFile);
  EXPECT_EQ(PixelAt(Convert(fromStream), 2, 0), 5u);

  // A stream whose header promises more than arrives.
  Bmp big;
  // 4000 rows of 12000 bytes are promised, 48 million in all, and 100 bytes arrive.
  big.width = 4000;
  big.height = 4000;
  big.bits.assign(100, 0);
  const std::string promise = big.File();
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], promise.data(), promise.size()), static_cast<ssize_t>(promise.size()));
  ::close(fds[1]);
  EXPECT_TRUE(ReadDibFile(fds[0]).empty());
  ::close(fds[0]);
}

TEST(DibToImage, ConvertsEveryUncompressedDepth) {
  struct Case {
    int bitCount;
    std::vector<std::uint32_t> palette;
    std::uint32_t colorsUsed;
    std::uint32_t stored;    // value of pixel (2, top row)
    std::uint32_t expected;  // 0x00RRGGBB
  };
  const std::vector<std::uint32_t> two = {0x000000, 0xFFFFFF};
  const std::vector<std::uint32_t> sixteen = {0, 0, 0, 0, 0, 0, 0, 0x808080, 0, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<std::uint32_t> some = {0x010101, 0x020202, 0x030303};
  // For 5-5-5, 0x0210 holds green 16 and blue 16 of 31, both scaled to 132 (0x84). Index 200 lies
  // past the three-entry table and must give black instead of reading beyond it.
  const Case cases[] = {
      {1, two, 0, 1, 0xFFFFFF},
      {4, sixteen, 0, 7, 0x808080},
      {8, some, 3, 2, 0x030303},
      {8, some, 3, 200, 0x000000},        // beyond the table: black
      {16, {}, 0, 0x7C00 | 0x1F, 0xFF00FF},  // 5-5-5
      {16, {}, 0, 0x0210, 0x008484},
      {32, {}, 0, 0xAA123456, 0x123456},   // B, G, R, unused
  };
  for (const Case& c : cases) {
    Bmp bmp;
    // Nine pixels carry a 1-bit row into its second byte and a 4-bit row into its fifth.
    bmp.width = 9;
    bmp.height = 2;
    bmp.bitCount = c.bitCount;
    bmp.palette = c.palette;
    bmp.colorsUsed = c.colorsUsed;
    bmp.bits = PackRows(9, 2, c.bitCount, [&](int x, int r) { return x == 2 && r == 1 ? c.stored : 0u; });
    const DibBlock block = Load(bmp);
    ASSERT_FALSE(block.empty()) << c.bitCount;
    EXPECT_EQ(PixelAt(Convert(block), 2, 0), c.expected) << c.bitCount << " bits, stored " << c.stored;
    platform::Image rgba(9, 2, 4);
    ASSERT_TRUE(DibToImage(block, rgba.View(), platform::ChannelOrder::RGB));
    const std::uint8_t* p = rgba.Row(0) + 8;
    EXPECT_EQ((p[0] << 16) | (p[1] << 8) | p[2], static_cast<int>(c.expected));
    // This holds for the 32-bit source too, whose fourth byte is 0xAA: that byte is not taken as
    // alpha.
    EXPECT_EQ(p[3], 255);
  }
}

TEST(DibToImage, RefusesCompressedBitsAndMismatchedImages) {
  Bmp rle;
  rle.width = 4;
  rle.height = 1;
  rle.bitCount = 8;
  rle.compression = 1;
  rle.colorsUsed = 1;
  rle.palette = {0x00FF00};
  rle.bits = {4, 0, 0, 1};  // four pixels of colour 0, end of bitmap
  rle.sizeImage = 4;
  const DibBlock block = Load(rle);
  ASSERT_FALSE(block.empty());  // read as stored
  platform::Image image(4, 1, 3);
  EXPECT_FALSE(DibToImage(block, image.View()));

  Bmp plain;
  plain.bits = PackRows(2, 2, 24, [](int, int) { return 0u; });
  const DibBlock ok = Load(plain);
  platform::Image wrongSize(3, 2, 3);
  platform::Image grey(2, 2, 1);
  EXPECT_FALSE(DibToImage(ok, wrongSize.View()));
  EXPECT_FALSE(DibToImage(ok, grey.View()));
  // The missing byte is only padding: rows of 6 bytes are padded to 8, so the block has 56 bytes
  // and ends in two unused ones. The size check covers whole padded rows.
  EXPECT_FALSE(DibToImage({ok.data(), ok.size() - 1}, platform::Image(2, 2, 3).View()));
}

}  // namespace

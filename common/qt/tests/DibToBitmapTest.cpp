/*
 * Checks DibToBitmap on a DIB laid out by hand, first with a good block and then with cut,
 * zero-height and empty ones.
 */
#include "common/qt/DibToBitmap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A packed 24-bit bottom-up DIB of 3 x 2 pixels: top row red, green, blue; bottom row grey.
std::vector<platform::BYTE> SmallDib(int headerHeight = 2) {
  // A row of 3 pixels takes 9 bytes and is padded to 12, so the block has 40 + 24 = 64 bytes.
  std::vector<platform::BYTE> dib(40 + 2 * 12, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&dib[at], &v, 4); };
  put32(0, 40);
  put32(4, 3);
  put32(8, static_cast<std::uint32_t>(headerHeight));
  dib[12] = 1;
  dib[14] = 24;
  const platform::BYTE bottom[9] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  const platform::BYTE top[9] = {0, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0};  // B, G, R
  // Bottom-up: the row stored first, at 40, is the lower one, and the top row follows at 52.
  std::memcpy(&dib[40], bottom, 9);
  std::memcpy(&dib[52], top, 9);
  return dib;
}

TEST(DibToBitmap, GivesAScreenFormatPictureAndItsSize) {
  int height = 0, width = 0;
  const QImage bitmap = DibToBitmap(SmallDib(), &height, &width);
  ASSERT_FALSE(bitmap.isNull());
  EXPECT_EQ(height, 2);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(bitmap.format(), QImage::Format_RGB32);
  EXPECT_EQ(bitmap.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(bitmap.pixel(1, 0), qRgb(0, 255, 0));
  EXPECT_EQ(bitmap.pixel(2, 0), qRgb(0, 0, 255));
  EXPECT_EQ(bitmap.pixel(2, 1), qRgb(128, 128, 128));
  EXPECT_FALSE(DibToBitmap(SmallDib()).isNull());  // the out values may be left out
}

TEST(DibToBitmap, ABadDibGivesANullPicture) {
  std::vector<platform::BYTE> shortBits = SmallDib();
  // 60 of 64 bytes cut into the top row, whose pixels end at 61, but leave the 40-byte header
  // whole.
  shortBits.resize(60);
  int height = -1, width = -1;
  EXPECT_TRUE(DibToBitmap(shortBits, &height, &width).isNull());
  EXPECT_EQ(height, 2);  // the header was readable
  EXPECT_EQ(width, 3);
  EXPECT_TRUE(DibToBitmap(SmallDib(0)).isNull());
  EXPECT_TRUE(DibToBitmap({}, &height, &width).isNull());
  EXPECT_EQ(height, 0);
}

}  // namespace

// Drawing a DIB's bitmap: exact copies at equal sizes, nearest-pixel stretching otherwise.
#include "mediasource/qt/PaintDib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/qt/DibToBitmap.h"

namespace {

// A 24-bit bottom-up DIB whose pixel (x, y) (y from the top) has red x, green y, blue 7.
std::vector<platform::BYTE> GradientDib(int width, int height) {
  // DIB rows are padded to a multiple of 4 bytes: a width of 330 needs 990 bytes and takes 992, a
  // width of 4 takes exactly 12.
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
  std::vector<platform::BYTE> dib(40 + rowBytes * static_cast<std::size_t>(height), 0);
  const auto put32 = [&](std::size_t at, std::int32_t v) { std::memcpy(&dib[at], &v, 4); };
  // Fills in the 40-byte BITMAPINFOHEADER: its size, width, height, one plane and 24 bits per
  // pixel. The other fields stay zero, which means uncompressed, and the positive height means
  // bottom up.
  put32(0, 40);
  put32(4, width);
  put32(8, height);
  dib[12] = 1;
  dib[14] = 24;
  for (int y = 0; y < height; ++y) {
    // The top row y = 0 goes to the end of the pixel data, since the rows are stored bottom up.
    platform::BYTE* row = &dib[40 + rowBytes * static_cast<std::size_t>(height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      // The bytes of a pixel are in the order blue, green, red. Red wraps above 255, so x = 324 is
      // stored as 68.
      row[3 * x] = 7;
      row[3 * x + 1] = static_cast<platform::BYTE>(y);
      row[3 * x + 2] = static_cast<platform::BYTE>(x);
    }
  }
  return dib;
}

TEST(PaintDib, EqualRectanglesCopyThePixelsExactly) {
  const QImage bitmap = DibToBitmap(GradientDib(330, 250));
  ASSERT_FALSE(bitmap.isNull());
  QImage target(340, 260, QImage::Format_RGB32);
  target.fill(Qt::black);
  QPainter painter(&target);
  // Source and destination start at different offsets: target pixel (4, 6) must show bitmap pixel
  // (5, 3). Mixing up the two offsets would change the colours.
  ASSERT_TRUE(PaintDib(painter, QRect(4, 6, 320, 240), bitmap, QRect(5, 3, 320, 240)));
  painter.end();
  for (const QPoint at : {QPoint(0, 0), QPoint(100, 77), QPoint(319, 239), QPoint(200, 1)}) {
    EXPECT_EQ(target.pixel(4 + at.x(), 6 + at.y()), qRgb((5 + at.x()) & 0xFF, 3 + at.y(), 7)) << at.x() << "," << at.y();
  }
  EXPECT_EQ(target.pixel(3, 6), qRgb(0, 0, 0));      // nothing outside the destination
  // (324, 246) is the first pixel past the lower right corner, 4 + 320 and 6 + 240.
  EXPECT_EQ(target.pixel(324, 246), qRgb(0, 0, 0));
}

TEST(PaintDib, OtherSizesStretchToTheNearestPixel) {
  const QImage bitmap = DibToBitmap(GradientDib(4, 2));
  QImage target(8, 4, QImage::Format_RGB32);
  target.fill(Qt::black);
  QPainter painter(&target);
  // Doubles both directions, so each source pixel fills a 2 x 2 block and target (5, 3) shows
  // source (2, 1).
  ASSERT_TRUE(PaintDib(painter, QRect(0, 0, 8, 4), bitmap, QRect(0, 0, 4, 2)));
  painter.end();
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(target.pixel(x, y), qRgb(x / 2, y / 2, 7)) << x << "," << y;  // no blended values
    }
  }
}

TEST(PaintDib, NothingIsDrawnWithoutAPainterBitmapOrArea) {
  const QImage bitmap = DibToBitmap(GradientDib(4, 2));
  QImage target(8, 4, QImage::Format_RGB32);
  // Never begun on a device, so it is not active.
  QPainter idle;
  EXPECT_FALSE(PaintDib(idle, QRect(0, 0, 4, 2), bitmap, QRect(0, 0, 4, 2)));
  QPainter painter(&target);
  EXPECT_FALSE(PaintDib(painter, QRect(0, 0, 4, 2), QImage(), QRect(0, 0, 4, 2)));
  EXPECT_FALSE(PaintDib(painter, QRect(0, 0, 0, 2), bitmap, QRect(0, 0, 4, 2)));
  EXPECT_FALSE(PaintDib(painter, QRect(0, 0, 4, 2), bitmap, QRect()));
}

}  // namespace

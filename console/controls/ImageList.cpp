/*
 * Cuts a bitmap strip into equal cells held as ARGB images, with every pixel of the mask colour
 * turned fully transparent. Image does the range check for index lookups, and Pixmap converts its
 * result afresh on each call.
 */
#include "console/controls/ImageList.h"

#include "platform/ui/Resources.h"

ImageList::ImageList(const QImage& strip, int cellSize, COLORREF maskColour) : m_cellSize(cellSize) {
  if (strip.isNull() || cellSize <= 0) return;
  const QImage argb = strip.convertToFormat(QImage::Format_ARGB32);
  const QRgb mask = RgbFromColorRef(maskColour) & 0x00FFFFFFu;
  // A remainder narrower than a cell is dropped: a 40 pixel strip with 16 pixel cells gives two
  // images.
  for (int x = 0; x + cellSize <= argb.width(); x += cellSize) {
    QImage cell = argb.copy(x, 0, cellSize, std::min(cellSize, argb.height()));
    for (int y = 0; y < cell.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(cell.scanLine(y));
      for (int i = 0; i < cell.width(); ++i)
        if ((row[i] & 0x00FFFFFFu) == mask) row[i] = 0;
    }
    m_images.push_back(std::move(cell));
  }
}

ImageList ImageList::FromResource(platform::UINT bitmapId, int cellSize, COLORREF maskColour) {
  return ImageList(platform::LoadBitmapImage(bitmapId), cellSize, maskColour);
}

QImage ImageList::Image(int index) const {
  if (index < 0 || index >= Count()) return {};
  return m_images[static_cast<std::size_t>(index)];
}

QPixmap ImageList::Pixmap(int index) const {
  const QImage image = Image(index);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

#include "sourcewizard/PreviewGeometry.h"

#include <cstdlib>
#include <limits>

QRect Largest43Rect(const QRect& area) {
  int w = area.width();
  int h = w * 3 / 4;
  if (h > area.height()) {
    h = area.height();
    w = h * 4 / 3;
  }
  return QRect(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
}

int PaddedRowBytes24(int width) { return (width * 3 + 3) / 4 * 4; }

QRect FitPicture(const QRect& frame, const QSize& picture) {
  if (frame.isEmpty() || picture.isEmpty()) return {};
  QSize size = picture;
  if (picture.width() >= frame.width() || picture.height() >= frame.height()) {
    size = picture.scaled(frame.size(), Qt::KeepAspectRatio);
  }
  return QRect(frame.left() + (frame.width() - size.width()) / 2, frame.top() + (frame.height() - size.height()) / 2,
               size.width(), size.height());
}

long long DibImageBytes(int bitCount, int width, int height, unsigned long long headerSize) {
  if (headerSize != 0) return headerSize > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) ? -1 : static_cast<long long>(headerSize);
  if (bitCount <= 0 || width <= 0) return -1;
  const long long rows = std::llabs(static_cast<long long>(height));
  return (static_cast<long long>(bitCount) * width + 31) / 32 * 4 * rows;
}

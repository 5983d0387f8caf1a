/*
 * Integer arithmetic for placing pictures; divisions truncate, so an odd leftover pixel falls to
 * the right or below.
 */
#include "sourcewizard/PreviewGeometry.h"

QRect Largest43Rect(const QRect& area) {
  int w = area.width();
  int h = w * 3 / 4;
  // A 400 x 150 area first gives 400 x 300, which is too tall, and so ends as 200 x 150.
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
  // One side reaching the frame is enough: 640 x 100 in 320 x 240 becomes 320 x 50.
  if (picture.width() >= frame.width() || picture.height() >= frame.height()) {
    size = picture.scaled(frame.size(), Qt::KeepAspectRatio);
  }
  return QRect(frame.left() + (frame.width() - size.width()) / 2, frame.top() + (frame.height() - size.height()) / 2,
               size.width(), size.height());
}

/*
 * Copies or stretches part of an image into a painter, choosing the drawImage overload by whether
 * the two rectangles have equal sizes.
 */
#include "mediasource/qt/PaintDib.h"

bool PaintDib(QPainter& painter, const QRect& destination, const QImage& bitmap, const QRect& source) {
  if (!painter.isActive() || bitmap.isNull() || destination.isEmpty() || source.isEmpty()) return false;
  painter.save();
  // With smoothing off, Qt takes the nearest source pixel when it stretches.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.setCompositionMode(QPainter::CompositionMode_Source);  // a plain copy of the pixels
  if (destination.size() == source.size()) {
    painter.drawImage(destination.topLeft(), bitmap, source);
  } else {
    painter.drawImage(destination, bitmap, source);
  }
  painter.restore();
  return true;
}

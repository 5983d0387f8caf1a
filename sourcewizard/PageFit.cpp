/*
 * Trims width and height independently and never makes either larger than the full page.
 */
#include "sourcewizard/PageFit.h"

QSize FitPageSize(const QSize& full, const QRect& content) {
  if (content.isEmpty()) return full;
  QSize size = full;
  const int right = content.x() + content.width();
  const int bottom = content.y() + content.height();
  // With a width of 300, content ending at 280 gives 284; content ending at 292 leaves exactly 8
  // and changes nothing.
  if (full.width() - right > kFitThreshold) size.setWidth(right + kFitMargin);
  if (full.height() - bottom > kFitThreshold) size.setHeight(bottom + kFitMargin);
  return size;
}

/*
 * Paints a message in white on a black image, to stand where a picture is missing.
 */
#include "platform/ui/NoPicture.h"

#include <QFont>
#include <QPainter>
#include <QSize>

namespace platform {

QImage NoPictureImage(const QSize& size, const QFont& font, const QString& text) {
  if (size.width() <= 0 || size.height() <= 0) return {};
  QImage blank(size, QImage::Format_RGB32);
  if (blank.isNull()) return {};
  blank.fill(Qt::black);
  QPainter painter(&blank);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // Six pixels stay free at each side: a 320-wide image wraps its text at 308.
  painter.drawText(blank.rect().adjusted(6, 0, -6, 0), Qt::AlignCenter | Qt::TextWordWrap, text);
  return blank;
}

}  // namespace platform

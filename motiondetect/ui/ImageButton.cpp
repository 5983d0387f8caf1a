/*
 * Paints a push button in layers: the style's empty bevel, the image, the caption and the focus
 * frame. The strip and index are fixed at construction, while caption, pressed and enabled state
 * are read afresh at each paint.
 */
#include "motiondetect/ui/ImageButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

CImageButton::CImageButton(QWidget* parent, const QPixmap& images, int index, const QString& caption)
    : QPushButton(caption, parent), m_images(images), m_index(index) {
  setFocusPolicy(Qt::StrongFocus);
}

void CImageButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Text and icon are removed so that the style draws only the bevel, not a second caption.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButtonBevel, option);
  const int offset = isDown() ? 1 : 0;
  // The whole image must lie inside the strip: one 48 pixels wide allows the indexes 0 to 2.
  if (!m_images.isNull() && m_index >= 0 && (m_index + 1) * 16 <= m_images.width()) {
    painter.drawPixmap(4 + offset, (height() - 16) / 2 + offset, m_images, m_index * 16, 0, 16, 16);
  }
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  const QRect textRect(24 + offset, offset, width() - 24, height());
  painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, text());
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = rect().adjusted(3, 3, -2, -2);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }
}

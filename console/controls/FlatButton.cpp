/*
 * Paints a push button by hand and remembers where its text landed. Painting combines the frame
 * mode, the content mode and isDown() with colours the constructor registers with the scheme,
 * while a bitmap face is loaded again once the scheme generation moves on. Drawing text leaves
 * m_textRect behind, and the mouse handlers test the pointer against it, so hyperlink hits depend
 * on the last text paint.
 */
#include "console/controls/FlatButton.h"

#include "console/controls/OwnerMessages.h"

#include <QMouseEvent>
#include <QPainter>

// The top and left strips stop one pixel short, which gives the top right and bottom left corners
// to bottomRight: in a 10 by 5 rectangle the top strip covers x 0 to 8 and the right strip fills x
// 9 from y 0 to 4.
void Draw3dRect(QPainter* painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  if (r.width() <= 0 || r.height() <= 0) return;
  painter->fillRect(r.left(), r.top(), r.width() - 1, 1, topLeft);
  painter->fillRect(r.left(), r.top(), 1, r.height() - 1, topLeft);
  painter->fillRect(r.left() + r.width() - 1, r.top(), 1, r.height(), bottomRight);
  painter->fillRect(r.left(), r.top() + r.height() - 1, r.width(), 1, bottomRight);
}

CFlatButton::CFlatButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::NoFocus);
  SendClicksToOwner(this);
  RegisterColour(&m_light, 0xD5F1FC);
  RegisterColour(&m_dark, 0x475C65);
  RegisterColour(&m_panel, PanelColour());
  RegisterColour(&m_face, PanelColour());
  RegisterColour(&m_text, RGB(0, 0, 0));
  RegisterColour(&m_link, 0xFF0000);
  RegisterColour(&m_pressedLink, 255);
}

void CFlatButton::SetIcon(const QIcon& icon) {
  m_icon = icon;
  update();
}

void CFlatButton::SetBitmap(const QImage& bitmap) {
  m_bitmap = bitmap;
  update();
}

void CFlatButton::SetFaceBitmaps(platform::UINT normal, platform::UINT pressed) {
  m_faceNormal = normal;
  m_facePressed = pressed;
  update();
}

// Keeps a single picture, so switching between the normal and pressed ids loads again. A null
// image is kept too and not retried until the id or generation changes.
const QImage& CFlatButton::FaceBitmap(platform::UINT id) {
  if (id != m_cachedFaceId || m_cachedGeneration != ColorSchemeGeneration()) {
    m_cachedFace = LoadSchemeBitmap(id);
    m_cachedFaceId = id;
    m_cachedGeneration = ColorSchemeGeneration();
  }
  return m_cachedFace;
}

void CFlatButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect r = rect();
  const bool pressed = isDown();
  const QColor face = m_face.Colour();
  if (m_frameMode == kFrameBitmap) {
    painter.fillRect(r, face);
    const platform::UINT id = pressed ? m_facePressed : m_faceNormal;
    if (id != 0) {
      const QImage& bitmap = FaceBitmap(id);
      if (!bitmap.isNull())
        painter.drawImage((r.width() - bitmap.width()) / 2, (r.height() - bitmap.height()) / 2, bitmap);
    }
    return;
  }
  int shift = 0;
  switch (m_frameMode) {
    case kFrameFlat:
      Draw3dRect(&painter, r, face, face);
      break;
    case kFrameRaised:
      Draw3dRect(&painter, r, m_light.Colour(), m_dark.Colour());
      break;
    case kFramePush:
      if (pressed) {
        Draw3dRect(&painter, r, m_dark.Colour(), m_light.Colour());
        shift = 1;
      } else {
        Draw3dRect(&painter, r, m_light.Colour(), m_dark.Colour());
      }
      break;
    default:
      Draw3dRect(&painter, r, m_dark.Colour(), m_light.Colour());
      break;
  }
  // The inset of one pixel keeps the frame just drawn from being painted over.
  painter.fillRect(r.adjusted(1, 1, -1, -1), face);
  if (m_contentMode == kContentIcon) {
    if (!m_icon.isNull()) m_icon.paint(&painter, r.width() / 2 - 8 + shift, (r.height() - 16) / 2 + shift, 16, 16);
    return;
  }
  if (m_contentMode == kContentBitmap) {
    if (!m_bitmap.isNull())
      painter.drawImage((r.width() - m_bitmap.width()) / 2 + shift, (r.height() - m_bitmap.height()) / 2 + shift, m_bitmap);
    return;
  }
  const QFont font = parentWidget() ? parentWidget()->font() : this->font();
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QString caption = text();
  const int width = metrics.horizontalAdvance(caption);
  const int height = metrics.height();
  // With a button 24 high and text 16 high the box starts at (4, 4), or at (5, 5) while a push
  // frame is down.
  m_textRect = QRect(4 + shift, (r.height() - height) / 2 + shift, width, height);
  QColor colour = m_text.Colour();
  if (m_hyperlink) colour = pressed && m_pressedInText ? m_pressedLink.Colour() : m_link.Colour();
  m_lastTextColour = colour;
  painter.setPen(colour);
  painter.drawText(m_textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, caption);
  if (m_hyperlink) painter.fillRect(4 + shift, m_textRect.bottom() + 1, width, 1, colour);
}

void CFlatButton::mousePressEvent(QMouseEvent* event) {
  // Set before the base class presses and repaints the button, because paintEvent reads the flag
  // to pick the pressed link colour.
  m_pressedInText = m_textRect.contains(event->position().toPoint());
  QAbstractButton::mousePressEvent(event);
}

void CFlatButton::mouseReleaseEvent(QMouseEvent* event) {
  // Stays true only if press and release both hit the text. It is settled before the base class
  // emits the click, so a click handler reads the final value; a release elsewhere on the button
  // still clicks.
  m_pressedInText = m_pressedInText && m_textRect.contains(event->position().toPoint());
  QAbstractButton::mouseReleaseEvent(event);
}

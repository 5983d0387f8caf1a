/*
 * Draws a button whose face is cut from a small bitmap and grown to the button's size, with an
 * icon and one or two lines of text on top. Both faces are built ahead, on creation, resize and
 * recolouring, so painting normally just copies one. TextLeft is shared by sizeHint and
 * paintEvent, which keeps the measured and the drawn text position the same.
 */
#include "console/controls/PanelButton.h"

#include <QPainter>

#include "console/controls/OwnerMessages.h"

#include "platform/ui/Controls.h"

namespace {
constexpr int kSlice = 10;
}

QImage BuildFace(const QImage& source, const QSize& size) {
  if (size.isEmpty()) return {};
  QImage target(size, QImage::Format_RGB32);
  target.fill(QColor(0xC0, 0xC0, 0xC0));
  if (source.isNull()) return target;
  const int bw = source.width(), bh = source.height();
  const int dx = size.width() - bw, dy = size.height() - bh;
  // Growth is clamped at 0, so a smaller face draws the parts at their source positions and the
  // target clips them. A 100 x 50 source on a 130 x 60 face gives ox = 30 and oy = 10, and the
  // lower right part starts at (40, 20).
  const int ox = std::max(dx, 0), oy = std::max(dy, 0);
  QPainter p(&target);
  p.drawImage(QPoint(0, 0), source, QRect(0, 0, kSlice, kSlice));
  p.drawImage(QPoint(0, kSlice + oy), source, QRect(0, kSlice, kSlice, bh - kSlice));
  p.drawImage(QPoint(kSlice + ox, 0), source, QRect(kSlice, 0, bw - kSlice, kSlice));
  p.drawImage(QPoint(kSlice + ox, kSlice + oy), source, QRect(kSlice, kSlice, bw - kSlice, bh - kSlice));
  // The middle gap, 30 x 10 in that example, takes the single pixel at (10, 10). The size checks
  // keep that pixel inside the source.
  if (dx > 0 && dy > 0 && bw > kSlice && bh > kSlice) p.fillRect(kSlice, kSlice, dx, dy, source.pixelColor(kSlice, kSlice));
  // Row 10 is repeated in the horizontal gap, left and right of the middle; the next block does
  // the same with column 10 above and below it.
  if (dy > 0 && bh > kSlice) {
    const QImage row = source.copy(0, kSlice, bw, 1);
    for (int i = 0; i < dy; ++i) {
      p.drawImage(QPoint(0, kSlice + i), row, QRect(0, 0, kSlice, 1));
      p.drawImage(QPoint(kSlice + ox, kSlice + i), row, QRect(kSlice, 0, bw - kSlice, 1));
    }
  }
  if (dx > 0 && bw > kSlice) {
    const QImage column = source.copy(kSlice, 0, 1, bh);
    for (int i = 0; i < dx; ++i) {
      p.drawImage(QPoint(kSlice + i, 0), column, QRect(0, 0, 1, kSlice));
      p.drawImage(QPoint(kSlice + i, kSlice + oy), column, QRect(0, kSlice, 1, bh - kSlice));
    }
  }
  return target;
}

CPanelButton::CPanelButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::TabFocus);
  SendClicksToOwner(this);
  m_normalSource.Load(218);
  m_pressedSource.Load(219);
}

bool CPanelButton::Create(int imageIndex, const std::string& caption, const QRect& rect, QWidget* parent, int id,
                          const ImageList* imageList) {
  if (!parent) return false;
  setParent(parent);
  setFont(parent->font());
  // The click handler reads this property as the id for WM_COMMAND, and an id of 0 sends nothing.
  setProperty(platform::kControlIdProperty, id);
  m_imageList = imageList;
  m_imageIndex = imageIndex;
  m_hasImage = imageList && imageIndex >= 0;
  SetCaption(caption);
  setGeometry(rect);
  // Qt holds back the resize event of a hidden widget until it is shown, and setParent hides the
  // button, so the faces are built here for the new size.
  BuildFaces();
  m_ready = true;
  show();
  return true;
}

void CPanelButton::SetIconBitmap(platform::UINT bitmapId, const char* secondLine, int spacing) {
  if (bitmapId != 0) {
    m_iconBitmapMode = true;
    m_hasImage = m_iconBitmap.Load(bitmapId);
  } else {
    m_hasImage = false;
    m_iconBitmap.Release();
  }
  if (secondLine) m_secondLine = secondLine;
  m_spacing = spacing;
  update();
}

QSize CPanelButton::GetIconBitmapSize() const {
  return m_iconBitmap.IsLoaded() ? m_iconBitmap.Image().size() : QSize(0, 0);
}

void CPanelButton::SetImage(int imageIndex) {
  m_imageIndex = imageIndex;
  // In icon bitmap mode m_hasImage tells whether the icon bitmap loaded, so a list index must not
  // change it.
  if (!m_iconBitmapMode) m_hasImage = m_imageList && imageIndex >= 0;
  update();
}

void CPanelButton::SetCaption(const std::string& text) {
  m_caption = text;
  setText(QString::fromStdString(text));
  update();
}

void CPanelButton::Recolour() {
  m_normalSource.Reload();
  m_pressedSource.Reload();
  BuildFaces();
  update();
}

void CPanelButton::BuildFaces() {
  m_normalFace = BuildFace(m_normalSource.Image(), size());
  m_pressedFace = BuildFace(m_pressedSource.Image(), size());
  // paintEvent compares this sum with the current one to notice that a source bitmap was reloaded.
  m_sourceGeneration = m_normalSource.Generation() + m_pressedSource.Generation();
}

void CPanelButton::resizeEvent(QResizeEvent* event) {
  QAbstractButton::resizeEvent(event);
  BuildFaces();
}

int CPanelButton::TextLeft() const {
  if (m_iconBitmapMode && m_hasImage) return 13 + GetIconBitmapSize().width();
  // Icons are drawn at x = 9, so a 16 pixel list image ends at 25 and leaves 8 pixels before the
  // text.
  if (m_imageList && m_imageIndex >= 0) return 33;
  return 9;
}

QSize CPanelButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // With a 16 pixel font one line needs 30; a second line with spacing 4 makes it 50.
  int height = metrics.height() + 14;
  if (!m_secondLine.empty()) height += metrics.height() + m_spacing;
  if (m_iconBitmapMode && m_hasImage) height = std::max(height, GetIconBitmapSize().height() + 8);
  const int width = TextLeft() + std::max(metrics.horizontalAdvance(text()),
                                          metrics.horizontalAdvance(QString::fromStdString(m_secondLine))) + 12;
  return QSize(width, std::max(height, 24));
}

void CPanelButton::paintEvent(QPaintEvent*) {
  // A scheme change reloads the source bitmaps; the faces follow.
  if (m_sourceGeneration != m_normalSource.Generation() + m_pressedSource.Generation()) BuildFaces();
  QPainter painter(this);
  const bool pressed = isDown();
  // A pressed button moves its icon and text one pixel right and down.
  const int shift = pressed ? 1 : 0;
  const QImage& face = Face(pressed);
  if (!face.isNull()) painter.drawImage(0, 0, face);
  const int h = height();
  if (m_iconBitmapMode && m_hasImage) {
    const QImage& icon = m_iconBitmap.Image();
    painter.drawImage(9 + shift, (h - icon.height()) / 2 + shift, icon);
  } else if (m_imageList && m_imageIndex >= 0) {
    painter.drawPixmap(9 + shift, (h - 16) / 2 + shift, m_imageList->Pixmap(m_imageIndex));
  }
  painter.setFont(font());
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font());
  const int x = TextLeft() + shift;
  const int flags = Qt::AlignLeft | Qt::TextShowMnemonic | Qt::TextSingleLine;
  if (m_secondLine.empty()) {
    painter.drawText(QRect(x, shift, width() - x, h), flags | Qt::AlignVCenter, text());
    return;
  }
  // The two lines sit around the middle with m_spacing between them: at height 50 and spacing 4
  // the caption ends at 23 and the second line starts at 27.
  const int captionBottom = (h - m_spacing) / 2;
  painter.drawText(QRect(x, captionBottom - metrics.height() + shift, width() - x, metrics.height()), flags, text());
  painter.drawText(QRect(x, (h + m_spacing) / 2 + shift, width() - x, metrics.height()), flags,
                   QString::fromStdString(m_secondLine));
}

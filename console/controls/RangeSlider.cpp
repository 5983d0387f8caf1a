/*
 * Draws and drives a slider with two thumbs over the minutes of a day. Layout derives the track
 * and its inner area from the widget size, and painting, hit testing and dragging all convert
 * between minutes and pixels through that inner area, so they have to change together. A press
 * picks a thumb and records it in m_dragState, moves and the release run Drag, and Drag ends in
 * Notify. The setters only clamp and repaint, so values set by code are not reported.
 */
#include "console/controls/RangeSlider.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "console/controls/ColorScheme.h"
#include "console/controls/FlatButton.h"
#include "console/controls/OwnerMessages.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Resources.h"

namespace {

constexpr int kThumbWidth = 11;
constexpr int kThumbHeight = 13;

// The fixed colours of the thumb artwork and the palette roles that replace them.
struct ThumbMapping {
  // COLORREF keeps red in the low byte, so 0xFF0000 in the table below is blue and 0x000080 is
  // dark red.
  COLORREF from;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};

QImage MappedThumb(platform::UINT id, const QPalette& palette, bool enabled) {
  const ThumbMapping map[] = {
      {0xFF00FF, QPalette::Active, QPalette::Button},
      {0x000080, QPalette::Active, QPalette::Shadow},
      {0x000000, enabled ? QPalette::Active : QPalette::Disabled, enabled ? QPalette::ButtonText : QPalette::Text},
      {0xFFFFFF, QPalette::Active, QPalette::Light},
      {0xFF0000, QPalette::Active, QPalette::Midlight},
      {0xFFFF00, QPalette::Active, QPalette::Dark},
  };
  // RGB32 stores each pixel as a four-byte QRgb, which the cast of the scan line depends on.
  QImage image = platform::LoadBitmapImage(id).convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Every entry is compared with the artwork's own colour held in c, so a palette colour that
      // happens to equal another entry is not mapped a second time.
      const COLORREF c = ColorRefFromRgb(row[x]);
      for (const ThumbMapping& m : map) {
        if (c == m.from) {
          row[x] = palette.color(m.group, m.role).rgb();
          break;
        }
      }
    }
  }
  return image;
}

}  // namespace

CRangeSlider::CRangeSlider(QWidget* parent) : QWidget(parent) {
  // paintEvent covers the whole widget from its buffer, so Qt need not clear the area first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CRangeSlider::Create(const QRect& rect, QWidget* parent, int id) {
  if (!parent) return false;
  setParent(parent);
  setProperty(platform::kControlIdProperty, id);
  setGeometry(rect);
  Layout();
  MakeThumbs();
  show();
  return true;
}

void CRangeSlider::SetBorderSize(int cx, int cy) {
  m_borderX = std::max(0, cx);
  m_borderY = std::max(0, cy);
  Layout();
  update();
}

void CRangeSlider::Layout() {
  if (width() <= 0 || height() <= 0) return;
  // A QRect made from two points includes both, hence the extra -1. A widget 200 wide gets a track
  // from x = 5 to 194; with a border of 1 the inner area runs from 7 to 192, which is 186 pixels.
  // The 14 rows left under the track are for the thumbs.
  m_track = QRect(QPoint(5, 0), QPoint(width() - 5 - 1, height() - 14 - 1));
  m_inner = m_track.adjusted(2 * m_borderX, 2 * m_borderY, -2 * m_borderX, -2 * m_borderY);
  m_laidOut = true;
}

void CRangeSlider::MakeThumbs() {
  m_leftThumb = MappedThumb(152, palette(), m_enabled);
  m_rightThumb = MappedThumb(153, palette(), m_enabled);
}

void CRangeSlider::resizeEvent(QResizeEvent*) {
  if (width() > 0 && height() > 0) Layout();
}

void CRangeSlider::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) {
    // Set before MakeThumbs, which reads the flag to choose the colour that replaces black.
    m_enabled = isEnabled();
    MakeThumbs();
    update();
  } else if (event->type() == QEvent::PaletteChange) {
    MakeThumbs();
    update();
  }
  QWidget::changeEvent(event);
}

void CRangeSlider::SetRange(int left, int right) {
  m_left = std::clamp(left, 0, 1439);
  m_right = std::clamp(right, 0, 1439);
  update();
}

void CRangeSlider::SetLeft(int value) {
  m_left = std::clamp(value, 0, 1439);
  update();
}

void CRangeSlider::SetRight(int value) {
  m_right = std::clamp(value, 0, 1439);
  update();
}

void CRangeSlider::GetRange(int* left, int* right) const {
  if (left) *left = m_left;
  if (right) *right = m_right;
}

int CRangeSlider::ThumbX(int value) const {
  const int range = m_maximum - m_minimum;
  if (range <= 0) return m_inner.left() - 6;
  // Multiplying first keeps the fraction: with an inner area of 186 pixels from x = 7, value 720
  // gives 186 * 720 / 1439 = 93, so the left edge is 94. Callers add the 6 back to reach the
  // value's own column.
  return m_inner.left() + m_inner.width() * value / range - 6;
}

void CRangeSlider::paintEvent(QPaintEvent*) {
  QImage buffer(size(), QImage::Format_RGB32);
  const QPalette& pal = palette();
  buffer.fill(pal.color(QPalette::Button));
  QPainter p(&buffer);
  if (m_laidOut && m_maximum != m_minimum) {
    Draw3dRect(&p, m_track, pal.color(QPalette::Dark), pal.color(QPalette::Light));
    Draw3dRect(&p, m_track.adjusted(1, 1, -1, -1), pal.color(QPalette::Shadow), pal.color(QPalette::Midlight));
    if (m_enabled) {
      const QColor selected = ToQColor(0xC0C000);
      p.fillRect(m_inner, Qt::white);
      const int leftCentre = ThumbX(m_left) + 6;
      const int rightCentre = ThumbX(m_right) + 6;
      // A left value not below the right one selects both ends. With the inner area at 7 to 192,
      // left 1260 and right 180 have their centres at 169 and 30, so columns 7 to 29 and 169 to
      // 192 are filled.
      if (m_left < m_right) {
        p.fillRect(QRect(QPoint(leftCentre, m_inner.top()), QPoint(rightCentre - 1, m_inner.bottom())), selected);
      } else {
        p.fillRect(QRect(QPoint(m_inner.left(), m_inner.top()), QPoint(rightCentre - 1, m_inner.bottom())), selected);
        p.fillRect(QRect(QPoint(leftCentre, m_inner.top()), QPoint(m_inner.right(), m_inner.bottom())), selected);
      }
    } else {
      p.fillRect(m_inner, pal.color(QPalette::Button));
    }
    const QColor tick = m_enabled ? pal.color(QPalette::Active, QPalette::ButtonText) : pal.color(QPalette::Disabled, QPalette::Text);
    for (int quarter = 1; quarter <= 3; ++quarter) {
      const int x = m_inner.left() + m_inner.width() * quarter / 4;
      p.fillRect(x, m_inner.top() + 2, 1, m_inner.height() - 4, tick);
    }
    const int y = ThumbY();
    p.drawImage(ThumbX(m_left), y, m_leftThumb);
    p.drawImage(ThumbX(m_right), y, m_rightThumb);
  }
  // The painter has to finish with the buffer before the buffer is copied to the widget in one
  // step, which avoids flicker.
  p.end();
  QPainter(this).drawImage(0, 0, buffer);
}

void CRangeSlider::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // Only the rows below the track can start a drag. The range test also keeps the division in box
  // from dividing by zero.
  if (!m_enabled || !m_laidOut || m_maximum == m_minimum || pos.y() <= m_track.bottom()) return;
  const int range = m_maximum - m_minimum;
  const auto box = [&](int value) {
    return QRect(m_inner.left() + m_inner.width() * value / range - 7, ThumbY(), kThumbWidth, kThumbHeight);
  };
  const QRect leftBox = box(m_left), rightBox = box(m_right);
  // The left thumb is tried first, so it is the one taken where the boxes overlap.
  if (leftBox.contains(pos)) {
    m_dragState = 1;
    // Remembers where in the box the pointer went down, so the thumb does not jump to the pointer
    // when the drag starts.
    m_grabOffset = pos.x() - leftBox.left();
  } else if (rightBox.contains(pos)) {
    m_dragState = 2;
    m_grabOffset = pos.x() - rightBox.left();
  } else {
    return;
  }
  // Keeps moves and the release coming here when the pointer leaves the widget.
  grabMouse();
}

void CRangeSlider::Drag(int x) {
  const int range = m_maximum - m_minimum;
  if (m_inner.width() <= 0 || range <= 0) return;
  // Measured from the box position of value 0, so that any border width maps the track's ends
  // to 0 and the maximum.
  const int origin = m_inner.left() - 7;
  const int p = std::clamp(x - m_grabOffset, origin, m_inner.left() + m_inner.width() - 7);
  // The inverse of the box position: in an inner area 186 wide, 93 pixels from the origin give
  // 1439 * 93 / 186 = 719, and the full 186 give 1439. The other thumb is not consulted, so the
  // thumbs may cross, which turns the selection into one across midnight.
  const int value = std::clamp(range * (p - origin) / m_inner.width(), 0, m_maximum);
  if (m_dragState == 1) {
    m_left = value;
  } else {
    m_right = value;
  }
  Notify();
  update();
}

void CRangeSlider::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragState != 0) Drag(event->position().toPoint().x());
}

void CRangeSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (m_dragState == 0) return;
  // Runs while m_dragState still names the thumb; with 0, Drag would move the right one.
  Drag(event->position().toPoint().x());
  releaseMouse();
  m_dragState = 0;
}

void CRangeSlider::Notify() {
  PostToOwner(this, kRangeSliderChanged);
  if (onChanged) onChanged();
}

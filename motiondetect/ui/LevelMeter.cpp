/*
 * Turns a range, a position and the widget's size into a painted meter. Range and size changes
 * only mark the layout as stale, and the next paint makes it again through LayoutLevelMeter.
 * Painting then picks segments or the blue bar by the position's sign and copies the finished
 * picture to the screen.
 */
#include "motiondetect/ui/LevelMeter.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

using captionbuttons::Rect;

LevelMeterLayout LayoutLevelMeter(int width, int height, int rangeLow, int rangeHigh, int bx, int by) {
  LevelMeterLayout layout;
  if (width <= 0 || height <= 0 || rangeLow != kMeterRangeLow || rangeHigh != kMeterRangeHigh) return layout;
  layout.meter = {2 * bx, 2 * by, width - 2 * bx, height - 2 * by};
  const int meterWidth = layout.meter.Width();
  // Adding 2 before dividing leaves a rest of -2 to 21. A meter 106 wide gives w = 4 and rest =
  // 10. The error term e starts at 12 and goes 22, 32, so the second segment is widened and e
  // falls back to 8; ten segments gain a pixel in all.
  const int w = (meterWidth + 2) / kMeterSegments;
  const int rest = meterWidth - kMeterSegments * w;
  int e = 12;
  int x = layout.meter.left;
  for (int k = 0; k < kMeterSegments; ++k) {
    Rect segment{x, layout.meter.top, x + w - 2, layout.meter.bottom};
    // Eight segments to a band: k 0 to 7 give 1, 8 to 15 give 2 and 16 to 23 give 3.
    layout.bands[static_cast<std::size_t>(k)] = k / 8 + 1;
    x += w;
    e += rest;
    if (e > 24) {
      e -= 24;
      segment.right += 1;
      x += 1;
    }
    layout.segments[static_cast<std::size_t>(k)] = segment;
  }
  layout.ok = true;
  return layout;
}

MeterColours BandColours(int band, bool lit) {
  switch (band) {
    case 1:
      return lit ? MeterColours{{255, 255, 0}, {255, 255, 128}, {128, 128, 0}} : MeterColours{{64, 64, 0}, {64, 64, 32}, {32, 32, 0}};
    case 2:
      return lit ? MeterColours{{255, 128, 0}, {255, 192, 128}, {128, 64, 0}} : MeterColours{{64, 32, 0}, {64, 48, 32}, {32, 16, 0}};
    default:
      return lit ? MeterColours{{255, 0, 0}, {255, 128, 128}, {128, 0, 0}} : MeterColours{{64, 0, 0}, {64, 32, 32}, {32, 0, 0}};
  }
}

MeterColours BlueBarColours() { return {{0, 0, 255}, {128, 128, 255}, {0, 0, 64}}; }

int BlueBarRight(const Rect& meter, int position) {
  if (position >= -1) return meter.right;
  // Computed in 64 bits, as the product can exceed an int. A meter 106 wide at -32768 yields 53,
  // half its width.
  const long long fraction = static_cast<long long>(meter.Width()) * -static_cast<long long>(position) / 65536;
  return meter.left + static_cast<int>(fraction);
}

CLevelMeter::CLevelMeter(QWidget* parent) : QWidget(parent), m_face(palette().color(QPalette::Button)) {
  // Qt then does not erase the background first, so paintEvent has to cover the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void CLevelMeter::SetRange(int low, int high) {
  m_low = low;
  m_high = high;
  Relayout();
}

void CLevelMeter::SetPos(int position) {
  if (position == m_position) return;
  m_position = position;
  update();
}

bool CLevelMeter::DoLayout() {
  m_layout = LayoutLevelMeter(width(), height(), m_low, m_high);
  // A failed layout stays marked as not done, so the next paint tries again.
  m_laidOut = m_layout.ok;
  return m_laidOut;
}

void CLevelMeter::resizeEvent(QResizeEvent*) { m_laidOut = false; }

void CLevelMeter::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    m_face = palette().color(QPalette::Button);
    update();
  }
  QWidget::changeEvent(event);
}

namespace {

// A 3-D frame on `rect` (light top and left, dark bottom and right), then the inside filled.
void DrawSegment(QPainter& painter, Rect rect, const MeterColours& colours) {
  if (rect.IsEmpty()) return;
  const QRect r(rect.left, rect.top, rect.Width(), rect.Height());
  painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), colours.light);
  painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), colours.light);
  // The dark lines come after the light ones and so own the two corners they share, top right and
  // bottom left.
  painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), colours.dark);
  painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), colours.dark);
  if (r.width() > 2 && r.height() > 2) painter.fillRect(r.adjusted(1, 1, -1, -1), colours.fill);
}

}  // namespace

void CLevelMeter::paintEvent(QPaintEvent*) {
  if (!m_laidOut && !DoLayout()) return;
  // Painted off screen first, so that a fast meter never flickers.
  QPixmap buffer(size());
  buffer.fill(m_face);
  {
    // The inner block ends this painter before the pixmap is drawn to the screen.
    QPainter painter(&buffer);
    if (m_position >= 0) {
      for (int k = 0; k < kMeterSegments; ++k) {
        const std::size_t i = static_cast<std::size_t>(k);
        // Segment k is lit from position k + 1 on: position 9 lights the whole first band and one
        // segment of the second.
        DrawSegment(painter, m_layout.segments[i], BandColours(m_layout.bands[i], m_position >= k + 1));
      }
    } else {
      Rect bar = m_layout.meter;
      bar.right = BlueBarRight(bar, m_position);
      DrawSegment(painter, bar, BlueBarColours());
    }
  }
  QPainter screen(this);
  screen.drawPixmap(0, 0, buffer);
}

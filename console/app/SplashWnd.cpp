/*
 * Shows a frameless picture window during start-up and paints it without a running message loop.
 * The window object's setters pass their values to a layout object, which holds the bar, status
 * and line data, and then force a repaint unless told not to or nothing visible is set up. The
 * repaint makes the widget ask its owner for a freshly composed image: bitmap first, then bar,
 * status text and fixed lines. Values set before the window is created are kept and appear with
 * its first paint.
 */
#include "console/app/SplashWnd.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"
#include "platform/ui/UiConstants.h"

namespace {

// Red is the lowest byte, so 0x0000FF gives (255, 0, 0). kNoColor is not recognised here and would
// come out white, which is why Bar() leaves such parts empty.
QColor ToQColor(SplashColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The sign of the height is dropped, so -12 and 12 both give 12 pixels. Zero is raised to 1
// because Qt refuses a pixel size below 1.
QFont SplashFont(int height) {
  QFont font;
  font.setBold(true);
  font.setPixelSize(std::max(1, height < 0 ? -height : height));
  return font;
}

// Text whose reference point is (x, y): the top edge, and the left edge, the right edge or the
// middle as the alignment says.
void DrawText(QPainter& painter, int x, int y, int alignment, const std::string& text) {
  const QString q = QString::fromStdString(text);
  const int width = painter.fontMetrics().horizontalAdvance(q);
  int left = x;
  // Centre (6) contains the bit of right (2), so it has to be compared whole and first; tested the
  // other way round, centred text would be right-aligned. With x = 100 and a width of 41, centred
  // text starts at 80.
  if ((alignment & kAlignCenter) == kAlignCenter) {
    left = x - width / 2;
  } else if (alignment & kAlignRight) {
    left = x - width;
  }
  // drawText wants the baseline, so the ascent is added to turn y into the top edge.
  painter.drawText(left, y + painter.fontMetrics().ascent(), q);
}

class SplashWidget : public QWidget {
 public:
  SplashWidget(QWidget* parent, const CSplashWnd& owner)
      : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_owner(owner) {
    // Qt need not clear the background first: the window has the bitmap's fixed size and
    // paintEvent covers all of it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
    setWindowTitle(QStringLiteral("Tamrel"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, m_owner.Grab());
  }

 private:
  const CSplashWnd& m_owner;
};

}  // namespace

void SplashLayout::SetProgress(const QRect& rect, int maximum, SplashColor empty, SplashColor filled, SplashColor frame) {
  bar = rect;
  m_maximum = maximum;
  emptyColor = empty;
  filledColor = filled;
  frameColor = frame;
  // A position left from an earlier bar could lie beyond the new maximum, so it starts again at 0.
  m_position = 0;
  m_progressShown = true;
}

bool SplashLayout::SetProgressPos(int position) {
  // With a maximum of 100, -5 becomes 0 and 150 becomes 100. Before SetProgress the maximum is 0,
  // so a position set that early stays 0.
  const int clamped = position < 1 ? 0 : std::min(position, m_maximum);
  if (clamped == m_position) return false;
  m_position = clamped;
  return true;
}

void SplashLayout::SetStatusFormat(int x, int y, SplashColor color) {
  statusX = x;
  statusY = y;
  statusColor = color;
  // Drops any text stored earlier, so the format must be set before the text.
  m_statusText.clear();
  m_statusShown = true;
}

int SplashLayout::AddLine(int x, int y, const std::string& text, SplashColor color, int fontHeight, int alignment) {
  if (text.empty()) return -1;
  m_lines.push_back({x, y, text, fontHeight, alignment, color});
  // Lines are only appended, so an index handed out stays valid.
  return static_cast<int>(m_lines.size()) - 1;
}

// Rectangles are [left, right) x [top, bottom): the bar spans (346, 24)-(537, 34).
SplashLayout::BarParts SplashLayout::Bar() const {
  BarParts parts;
  // Also keeps the division by m_maximum below from dividing by zero.
  if (!m_progressShown || m_maximum <= 0) return parts;
  // QRect::right() is the last pixel inside, so the exclusive edges are computed from width and
  // height.
  int left = bar.left(), top = bar.top(), right = bar.left() + bar.width(), bottom = bar.top() + bar.height();
  if (frameColor != kNoColor) {
    parts.frame = QRect(left, top, right - left, bottom - top);
    ++left, ++top, --right, --bottom;
  }
  // Multiplies before dividing to keep the fraction. The framed bar 346-537 leaves 347-536 inside,
  // 189 wide; at 50 of 100, x is 347 + 94 = 441, so 347-441 is filled and 441-536 empty.
  const int x = left + (right - left) * m_position / m_maximum;
  if (filledColor != kNoColor && left < x) parts.filled = QRect(left, top, x - left, bottom - top);
  if (emptyColor != kNoColor && x < right) parts.empty = QRect(x, top, right - x, bottom - top);
  return parts;
}

void SplashLayout::Paint(QImage& target, const QImage& bitmap) const {
  QPainter painter(&target);
  painter.drawImage(0, 0, bitmap);
  const BarParts parts = Bar();
  if (!parts.frame.isEmpty()) {
    painter.setPen(QPen(ToQColor(frameColor), 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen draws the right and bottom edges one pixel past the rectangle, hence the -1.
    painter.drawRect(parts.frame.adjusted(0, 0, -1, -1));
  }
  if (!parts.filled.isEmpty()) painter.fillRect(parts.filled, ToQColor(filledColor));
  if (!parts.empty.isEmpty()) painter.fillRect(parts.empty, ToQColor(emptyColor));
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (m_statusShown && !m_statusText.empty()) {
    painter.setFont(SplashFont(-12));
    painter.setPen(ToQColor(statusColor));
    DrawText(painter, statusX, statusY, kAlignLeft, m_statusText);
  }
  for (const SplashLine& line : m_lines) {
    painter.setFont(SplashFont(line.fontHeight));
    painter.setPen(ToQColor(line.color));
    DrawText(painter, line.x, line.y, line.alignment, line.text);
  }
}

// Constructor and destructor are defined here because the header only forward-declares QWidget,
// and unique_ptr needs the full type to delete it.
CSplashWnd::CSplashWnd() = default;
CSplashWnd::~CSplashWnd() = default;

bool CSplashWnd::Create(QWidget* parent, platform::UINT bitmapId) {
  m_bitmap = platform::LoadBitmapImage(bitmapId);
  if (m_bitmap.isNull()) return false;
  m_widget = std::make_unique<SplashWidget>(parent, *this);
  m_widget->setFixedSize(m_bitmap.size());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The screen's own origin is added, as it need not be (0, 0). On a screen 1920 wide at x = 0,
    // a 500-wide bitmap goes to x = 710.
    const QRect area = screen->geometry();
    m_widget->move(area.x() + (area.width() - m_bitmap.width()) / 2, area.y() + (area.height() - m_bitmap.height()) / 2);
  }
  m_widget->show();
  Repaint();
  return true;
}

QWidget* CSplashWnd::Widget() const { return m_widget.get(); }

QImage CSplashWnd::Grab() const {
  QImage image(m_bitmap.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  m_layout.Paint(image, m_bitmap);
  return image;
}

// The start-up runs before the message loop: paint now, and let the window system's expose
// and paint events through, but no input and no bus messages (their handlers must wait for the
// loop).
void CSplashWnd::Repaint() {
  if (!m_widget) return;
  m_widget->repaint();
  // Timers and posted events are still delivered, so other handlers can run before a setter
  // returns.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers);
}

void CSplashWnd::SetProgress(const QRect& bar, int maximum, SplashColor empty, SplashColor filled, SplashColor frame) {
  m_layout.SetProgress(bar, maximum, empty, filled, frame);
  Repaint();
}

void CSplashWnd::SetStatusFormat(int x, int y, SplashColor color) {
  m_layout.SetStatusFormat(x, y, color);
  Repaint();
}

void CSplashWnd::SetStatusText(const std::string& text, bool repaint) {
  m_layout.SetStatusText(text);
  if (repaint && m_layout.StatusShown()) Repaint();
}

void CSplashWnd::SetStatusTextById(platform::UINT id, bool repaint) { SetStatusText(platform::LoadString(id), repaint); }

void CSplashWnd::SetProgressPos(int position, bool repaint) {
  m_layout.SetProgressPos(position);
  // The result of SetProgressPos is ignored: the window repaints even when the position did not
  // change.
  if (repaint && m_layout.ProgressShown()) Repaint();
}

void CSplashWnd::SetStatus(int position, platform::UINT id) {
  m_layout.SetStatusText(platform::LoadString(id));
  m_layout.SetProgressPos(position);
  if (m_layout.StatusShown() || m_layout.ProgressShown()) Repaint();
}

int CSplashWnd::AddLine(int x, int y, const std::string& text, SplashColor color, int fontHeight, int alignment) {
  const int index = m_layout.AddLine(x, y, text, color, fontHeight, alignment);
  if (index >= 0) Repaint();
  return index;
}

void CSplashWnd::Show(int command) {
  if (!m_widget) return;
  // Every command but SW_HIDE just makes the window visible; minimised and maximised are not told
  // apart.
  m_widget->setVisible(command != platform::SW_HIDE);
  if (command != platform::SW_HIDE) Repaint();
}

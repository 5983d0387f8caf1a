/*
 * Shows a drag outline as a frameless top-level window whose mask leaves only the border. Draw
 * creates that window on first use, then moves and raises the same one; Erase just hides it, so
 * the next Draw reuses it.
 */
#include "platform/ui/DragFrame.h"

#include <algorithm>

#include <QPainter>
#include <QRegion>
#include <QWidget>

namespace platform {

namespace {

class FrameWindow : public QWidget {
 public:
  explicit FrameWindow(int borderWidth)
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus),
        m_borderWidth(borderWidth) {
    // Mouse events pass through the outline, so it does not get in the way of the drag beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QRect outer = rect();
    const int b = m_borderWidth;
    // Cuts the inside out: 320x240 with a border of 1 loses a 318x238 hole.
    setMask(QRegion(outer).subtracted(QRegion(outer.adjusted(b, b, -b, -b))));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(rect(), QBrush(Qt::black, Qt::Dense4Pattern));
  }

 private:
  int m_borderWidth;
};

}  // namespace

// At least 1, since a width of 0 would subtract the whole rectangle and leave an empty mask.
DragFrame::DragFrame(int borderWidth) : m_borderWidth(std::max(borderWidth, 1)) {}

DragFrame::~DragFrame() = default;

void DragFrame::Draw(const QRect& rect) {
  if (rect.isEmpty()) {
    Erase();
    return;
  }
  if (!m_window) m_window = std::make_unique<FrameWindow>(m_borderWidth);
  m_window->setGeometry(rect);
  m_window->show();
  m_window->raise();
}

void DragFrame::Erase() {
  if (m_window) m_window->hide();
}

QRect DragFrame::Drawn() const { return m_window && m_window->isVisible() ? m_window->geometry() : QRect(); }

}  // namespace platform

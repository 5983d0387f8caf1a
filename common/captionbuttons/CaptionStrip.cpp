/*
 * Paints a caption strip with a title and two buttons, and feeds Qt mouse events to m_buttons,
 * which holds the press state. A press runs a hit test and then OnButtonDown, moves update the hot
 * button, and a release may yield a command for the handler. Painting reads the same state back,
 * so a change shows only after update(). An event filter on the enclosing window triggers repaints
 * for changes the strip would not otherwise see.
 */
#include "common/captionbuttons/CaptionStrip.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include "platform/bus/Bus.h"

using captionbuttons::Rect;

namespace {

// Passes width and height because QRect's own right() and bottom() lie one pixel inside the
// exclusive edges of Rect.
QRect ToQRect(const Rect& rect) { return QRect(rect.left, rect.top, rect.Width(), rect.Height()); }

}  // namespace

CaptionStrip::CaptionStrip(QWidget* parent, ReleaseHandler onRelease, captionbuttons::Options options,
                           captionbuttons::Metrics metrics, bool sizingBorder)
    : QWidget(parent), m_onRelease(std::move(onRelease)), m_buttons(options), m_metrics(metrics),
      m_sizingBorder(sizingBorder) {
  // Without tracking, moves arrive only while a mouse button is held, so the hot button is not
  // followed during plain hovering.
  setMouseTracking(false);
  setCursor(Qt::ArrowCursor);
  // A strip without a parent is its own window, and then no filter is installed.
  if (window() != nullptr && window() != this) window()->installEventFilter(this);
  Layout();
}

void CaptionStrip::SetFirstInactive(bool inactive) {
  m_buttons.SetFirstInactive(inactive);
  update();
}

// Default dialog metrics give 144 by 24: eight button widths, and the caption bottom of 21 plus a
// frame of 3. That bottom does not depend on the widget's size, so the hint holds before the first
// resize.
QSize CaptionStrip::sizeHint() const {
  const int frameY = m_sizingBorder ? m_metrics.cyFrame : m_metrics.cyDlgFrame;
  return QSize(8 * m_metrics.cxSize, m_buttons.Caption().bottom + frameY);
}

void CaptionStrip::Layout() { m_buttons.LayoutButtons(width(), height(), m_sizingBorder, m_metrics); }

void CaptionStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Layout();
}

bool CaptionStrip::eventFilter(QObject* watched, QEvent* event) {
  // A new title repaints the caption, and the buttons with it.
  if (event->type() == QEvent::WindowTitleChange || event->type() == QEvent::ActivationChange) update();
  // The base class returns false here, so the window still handles the event itself.
  return QWidget::eventFilter(watched, event);
}

void CaptionStrip::paintEvent(QPaintEvent*) {
  Layout();
  if (!m_buttons.ShouldDraw()) return;
  QPainter painter(this);
  const QRect caption = ToQRect(m_buttons.Caption());
  const bool active = window() == nullptr || window()->isActiveWindow();
  painter.fillRect(caption, palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight));
  painter.setPen(palette().color(active ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText));
  // QRect::right() is inclusive: at width 300 it is 296, so the edge moves by 245 - 296 - 4 = -55
  // to 241, and the title stops short of button 2.
  const QRect text = caption.adjusted(4, 0, m_buttons.Second().left - caption.right() - 4, 0);
  const QString title = window() != nullptr ? window()->windowTitle() : QString();
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                   painter.fontMetrics().elidedText(title, Qt::ElideRight, text.width()));

  const bool restore = m_buttons.GetOptions().first == captionbuttons::FirstButton::Restore;
  DrawButton(painter, m_buttons.First(), restore ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMinButton,
             m_buttons.FirstPushed(), restore && m_buttons.FirstInactive());
  DrawButton(painter, m_buttons.Second(), QStyle::SP_TitleBarContextHelpButton, m_buttons.SecondPushed(), false);
}

void CaptionStrip::DrawButton(QPainter& painter, const Rect& rect, int pixmap, bool pushed, bool inactive) {
  QStyleOptionButton option;
  option.initFrom(this);
  option.rect = ToQRect(rect);
  option.state |= pushed ? QStyle::State_Sunken : QStyle::State_Raised;
  // Must follow initFrom, which sets the enabled flag from the strip itself.
  if (inactive) option.state &= ~QStyle::State_Enabled;
  style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
  const QIcon icon = style()->standardIcon(static_cast<QStyle::StandardPixmap>(pixmap), &option, this);
  // A 16 by 14 button gets an icon of 10; the floor of 1 keeps the size positive when the metrics
  // are tiny.
  const int side = std::max(1, std::min(rect.Width(), rect.Height()) - 4);
  QRect target(0, 0, side, side);
  target.moveCenter(option.rect.center() + (pushed ? QPoint(1, 1) : QPoint()));
  icon.paint(&painter, target, Qt::AlignCenter, inactive ? QIcon::Disabled : QIcon::Normal);
}

void CaptionStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  bool redraw = false;
  // The hit test goes first: it sets the hot button and yields the code that OnButtonDown decides
  // on, so an accepted button is drawn pushed at once.
  const int code = m_buttons.HitTestButtons(p.x(), p.y(), captionbuttons::HTCAPTION, &redraw);
  // Qt holds the mouse for the pressed widget until the release, which is the capture.
  m_buttons.OnButtonDown(code, &redraw);
  if (redraw) update();
  event->accept();
}

void CaptionStrip::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  bool redraw = false;
  if (!m_buttons.OnMouseMove(p.x(), p.y(), &redraw)) return QWidget::mouseMoveEvent(event);
  if (redraw) update();
}

void CaptionStrip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint();
  bool handled = false;
  const captionbuttons::Release release = m_buttons.OnButtonUp(p.x(), p.y(), &handled);
  if (!handled) return QWidget::mouseReleaseEvent(event);
  update();
  // Runs last, with the press already cleared and the repaint requested. An empty handler is
  // skipped because calling one would throw.
  if (release != captionbuttons::Release::None && m_onRelease) m_onRelease(release);
}

CaptionStrip::ReleaseHandler PostSystemCommand(platform::HWND hwnd) {
  return [hwnd](captionbuttons::Release release) {
    // Whatever is not First becomes SC_CONTEXTHELP, so None has to be filtered out before the
    // call, as mouseReleaseEvent does.
    const platform::WPARAM command =
        release == captionbuttons::Release::First ? platform::SC_MINIMIZE : platform::SC_CONTEXTHELP;
    platform::PostMessage(hwnd, platform::WM_SYSCOMMAND, command, 0);
  };
}

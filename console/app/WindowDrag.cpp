/*
 * Turns mouse events on the window, and presses on the empty space of its trees, into a move or a
 * resize. A press picks a zone by hit test and grabs the mouse, so later moves and the release
 * arrive at the window even when the press was on a tree. Moving shifts the window at once, while
 * sizing changes only a tracked rectangle and its outline until the release applies it. A nonzero
 * zone marks a running drag.
 */
#include "console/app/WindowDrag.h"

#include <algorithm>
#include <cstdlib>

#include <QMouseEvent>
#include <QScreen>
#include <QTreeWidget>
#include <QWidget>

namespace {

constexpr int kCornerReach = 13;
constexpr int kEdgeReach = 5;

Qt::CursorShape ZoneCursor(int zone) {
  switch (zone) {
    case 2: case 6: return Qt::SizeVerCursor;
    case 3: case 7: return Qt::SizeBDiagCursor;
    case 4: case 8: return Qt::SizeHorCursor;
    case 5: case 9: return Qt::SizeFDiagCursor;
    case 1: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

// Zones run clockwise from 2 at the top to 9 at the top left, so a corner belongs to two of these
// four tests and moves two sides.
bool MovesRight(int zone) { return zone == 3 || zone == 4 || zone == 5; }
bool MovesLeft(int zone) { return zone == 7 || zone == 8 || zone == 9; }
bool MovesBottom(int zone) { return zone == 5 || zone == 6 || zone == 7; }
bool MovesTop(int zone) { return zone == 2 || zone == 3 || zone == 9; }

constexpr int kFrameWidth = 3;

}  // namespace

// Corners are tested first, since their reach includes the edges' ends. In an 800 x 600 window,
// (790, 4) is 10 from the right and 4 from the top, so it gives 3; (797, 300) gives 4, and (790,
// 300) gives 0. Distances are absolute, so points slightly outside count as well.
int HitTestFrame(int x, int y, int width, int height) {
  const int left = std::abs(x), right = std::abs(width - x), top = std::abs(y), bottom = std::abs(height - y);
  const bool nearRight = right <= kCornerReach, nearLeft = left <= kCornerReach;
  const bool nearBottom = bottom <= kCornerReach, nearTop = top <= kCornerReach;
  if (nearRight && nearBottom) return 5;
  if (nearRight && nearTop) return 3;
  if (nearLeft && nearBottom) return 7;
  if (nearLeft && nearTop) return 9;
  if (right <= kEdgeReach) return 4;
  if (left <= kEdgeReach) return 8;
  if (bottom <= kEdgeReach) return 6;
  if (top <= kEdgeReach) return 2;
  return 0;
}

WindowDrag::WindowDrag(QWidget* window) : QObject(window), m_window(window), m_outline(kFrameWidth) {
  // Without tracking, moves arrive only while a button is down, and the hover cursor would not
  // change.
  window->setMouseTracking(true);
  window->installEventFilter(this);
}

WindowDrag::~WindowDrag() = default;

void WindowDrag::WatchTree(QTreeWidget* tree) { tree->viewport()->installEventFilter(this); }

bool WindowDrag::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  // Losing the window ends a drag without applying it.
  if (type == QEvent::WindowDeactivate && watched == m_window) Cancel();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint global = mouse->globalPosition().toPoint();
  if (watched != m_window) {
    // A tree's empty space starts a drag; the press still reaches the tree.
    auto* viewport = qobject_cast<QWidget*>(watched);
    auto* tree = viewport ? qobject_cast<QTreeWidget*>(viewport->parentWidget()) : nullptr;
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && tree &&
        !tree->itemAt(mouse->position().toPoint())) {
      // The event's own position is relative to the tree's viewport, so the global point is mapped
      // to the window for the hit test.
      Begin(m_window->mapFromGlobal(global), global);
    }
    return false;
  }
  switch (type) {
    case QEvent::MouseButtonPress:
      if (mouse->button() != Qt::LeftButton) return false;
      Begin(mouse->position().toPoint(), global);
      return true;
    case QEvent::MouseMove:
      if (m_zone == 0) {
        const QPoint at = mouse->position().toPoint();
        m_window->setCursor(ZoneCursor(HitTestFrame(at.x(), at.y(), m_window->width(), m_window->height())));
        return false;
      }
      Follow(global);
      return true;
    default:
      if (m_zone == 0 || mouse->button() != Qt::LeftButton) return false;
      // The release may lie beyond the last move event, so its position is taken in before the
      // result is applied.
      Follow(global);
      End();
      return true;
  }
}

void WindowDrag::Begin(const QPoint& clientPoint, const QPoint& globalPoint) {
  const int zone = HitTestFrame(clientPoint.x(), clientPoint.y(), m_window->width(), m_window->height());
  // A press away from the edges hit-tests as 0, which here would mean no drag, so it becomes 1, a
  // move.
  m_zone = zone == 0 ? 1 : zone;
  m_start = globalPoint;
  m_window->grabMouse(ZoneCursor(m_zone));
  if (m_zone == 1) return;
  m_track = QRect(m_window->mapToGlobal(QPoint(0, 0)), m_window->size());
  m_outline.Draw(m_track);
}

void WindowDrag::Follow(const QPoint& globalPoint) {
  QPoint d = globalPoint - m_start;
  if (m_zone == 1) {
    m_window->move(m_window->pos() + d);
    // The window has already taken this step, so the next one is measured from here.
    m_start = globalPoint;
    return;
  }
  const QSize minimum = m_window->minimumSize();
  const QSize maximum = m_window->maximumSize();
  // The outline's sides follow the pointer between the minimum and the maximum size; a side
  // that widens the window goes no further than the screen's edge (the window's own buttons
  // and panels sit at its right), though one already past it is not pulled back.
  const QScreen* screen = m_window->screen();
  const QRect area = screen ? screen->availableVirtualGeometry() : QRect(m_track.topLeft(), maximum);
  // How far a side may still widen the window; never negative, so a side already past the limit
  // stays put instead of jumping back.
  const auto room = [](int toMaximum, int toEdge) { return std::max(0, std::min(toMaximum, toEdge)); };
  if (MovesRight(m_zone)) {
    // Shrinking is bounded by the minimum: at width 800 with a minimum of 640, a d.x() of -200
    // becomes -160.
    d.setX(std::max(minimum.width() - m_track.width(),
                    std::min(d.x(), room(maximum.width() - m_track.width(), area.right() - m_track.right()))));
  } else if (MovesLeft(m_zone)) {
    // Signs are reversed on this side, as a negative step widens: with 30 pixels left to the
    // screen's edge, -50 becomes -30.
    d.setX(std::min(m_track.width() - minimum.width(),
                    std::max(d.x(), -room(maximum.width() - m_track.width(), m_track.left() - area.left()))));
  } else {
    d.setX(0);
  }
  if (MovesBottom(m_zone)) {
    d.setY(std::max(minimum.height() - m_track.height(),
                    std::min(d.y(), room(maximum.height() - m_track.height(), area.bottom() - m_track.bottom()))));
  } else if (MovesTop(m_zone)) {
    d.setY(std::min(m_track.height() - minimum.height(),
                    std::max(d.y(), -room(maximum.height() - m_track.height(), m_track.top() - area.top()))));
  } else {
    d.setY(0);
  }
  if (MovesRight(m_zone)) m_track.setRight(m_track.right() + d.x());
  if (MovesLeft(m_zone)) m_track.setLeft(m_track.left() + d.x());
  if (MovesBottom(m_zone)) m_track.setBottom(m_track.bottom() + d.y());
  if (MovesTop(m_zone)) m_track.setTop(m_track.top() + d.y());
  // Only the step actually applied is added. A pointer that overshot a limit by 40 pixels must
  // come back those 40 before the side moves again.
  m_start += d;
  m_outline.Draw(m_track);
}

void WindowDrag::End() {
  m_window->releaseMouse();
  if (m_zone != 1) {
    m_outline.Erase();
    // The tracked rectangle began as the client area in global coordinates, which is what
    // setGeometry takes for a top-level window.
    m_window->setGeometry(m_track);
  }
  m_zone = 0;
  m_window->unsetCursor();
}

// A size drag leaves the window as it was, but a move keeps the steps already made.
void WindowDrag::Cancel() {
  if (m_zone == 0) return;
  m_window->releaseMouse();
  m_outline.Erase();
  m_zone = 0;
}

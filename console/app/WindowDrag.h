#pragma once
// The drag that moves and sizes the main window by its client area: a press on the window's
// background (or on empty space of a tree) near an edge or corner sizes the window, elsewhere
// it moves it. A size drag shows the new outline (a 3-pixel frame, the window seen through it)
// while the button is down and applies it on release; it keeps the window between its minimum
// and maximum sizes, and a side it widens the window by stays on the screen.

#include <QObject>
#include <QPoint>
#include <QRect>

#include "platform/ui/DragFrame.h"

class QTreeWidget;
class QWidget;

// The zone of a client point of a width x height client area: 9 top-left, 3 top-right,
// 7 bottom-left, 5 bottom-right within 13 pixels of a corner on both axes; 2 top, 4 right,
// 6 bottom, 8 left within 5 pixels of an edge; 0 elsewhere. Right before left, bottom before top.
int HitTestFrame(int x, int y, int width, int height);

class WindowDrag : public QObject {
 public:
  // Watches the window and the empty space of its trees; owned by the window.
  explicit WindowDrag(QWidget* window);
  ~WindowDrag() override;
  void WatchTree(QTreeWidget* tree);
  // The drag's zone (1 move, 2-9 size), 0 when none runs.
  int Zone() const { return m_zone; }
  // The outline of a size drag (a top-level window shaped as the frame, 3 pixels wide), null
  // before the first.
  const QWidget* Outline() const { return m_outline.Window(); }

  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Begin(const QPoint& clientPoint, const QPoint& globalPoint);
  void Follow(const QPoint& globalPoint);
  void End();
  void Cancel();

  QWidget* m_window;
  int m_zone = 0;
  QPoint m_start;  // global
  QRect m_track;   // global
  platform::DragFrame m_outline;
};

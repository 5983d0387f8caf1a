#pragma once
// The outline of a rectangle the user drags over the screen (DrawDragRect): bars of a given
// width in a halftone of black and white that shows on any picture, above every window. The
// outline is a window shaped to its bars, so what lies inside stays in view even without a
// compositor, and nothing is left behind when it moves or goes.
//
//   platform::DragFrame band(1);
//   band.Draw(QRect(100, 80, 320, 240));   // screen coordinates; again to move it
//   band.Erase();
//
// Thread: the GUI thread only.

#include <memory>

#include <QRect>

class QWidget;

namespace platform {

class DragFrame {
 public:
  explicit DragFrame(int borderWidth);
  ~DragFrame();
  DragFrame(const DragFrame&) = delete;
  DragFrame& operator=(const DragFrame&) = delete;

  // Shows the outline around `rect` (screen coordinates), or moves it there; an empty rectangle
  // erases it.
  void Draw(const QRect& rect);
  void Erase();
  // The rectangle drawn now; empty when nothing is drawn.
  QRect Drawn() const;
  // The outline's own window (shaped to its bars); null before the first Draw.
  const QWidget* Window() const { return m_window.get(); }

 private:
  int m_borderWidth;
  std::unique_ptr<QWidget> m_window;
};

}  // namespace platform

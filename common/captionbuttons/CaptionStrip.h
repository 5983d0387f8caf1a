#pragma once
// CaptionStrip: the caption buttons drawn in a caption strip of our own at the top of a window,
// since under X11 the window manager owns the real title bar. The strip shows the window's
// title and the two buttons, lays them out with CaptionButtons at every resize, and turns the
// mouse into its state machine: a press on a button captures the mouse, moving off and on
// redraws it, and a release over the pressed button calls the release handler.
//
// The owner places the strip (its preferred height is the caption's) and, for a dialog, gives
// PostSystemCommand(its window): the buttons then act through WM_SYSCOMMAND, so the dialog needs
// no code of its own for minimising and context help. GUI thread only.

#include <functional>

#include <QWidget>

#include "common/captionbuttons/CaptionButtons.h"
#include "platform/base/Win32.h"

class CaptionStrip : public QWidget {
 public:
  using ReleaseHandler = std::function<void(captionbuttons::Release release)>;

  CaptionStrip(QWidget* parent, ReleaseHandler onRelease, captionbuttons::Options options = {},
               captionbuttons::Metrics metrics = {}, bool sizingBorder = false);

  captionbuttons::CaptionButtons& Buttons() { return m_buttons; }
  // Greys the first button (the main program's restore button) and refuses presses on it.
  void SetFirstInactive(bool inactive);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Layout();
  void DrawButton(class QPainter& painter, const captionbuttons::Rect& rect, int pixmap, bool pushed, bool inactive);

  ReleaseHandler m_onRelease;
  captionbuttons::CaptionButtons m_buttons;
  captionbuttons::Metrics m_metrics;
  bool m_sizingBorder;
};

// The dialogs' release handler: WM_SYSCOMMAND SC_MINIMIZE for the first button, SC_CONTEXTHELP
// for the second, lParam 0, posted to `hwnd`.
CaptionStrip::ReleaseHandler PostSystemCommand(platform::HWND hwnd);

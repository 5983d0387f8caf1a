#pragma once
// CSkinBackground: the painted background of a window whose widget comes from a dialog
// template (and so cannot paint itself): a child that always covers the whole window, stays
// under every other control, lets the mouse through to the window, and paints the picture it is
// given at (0, 0). It reports the window's size changes, so that the window lays itself out and
// gives it the new picture. GUI thread.

#include <functional>

#include <QImage>
#include <QWidget>

class CSkinBackground : public QWidget {
 public:
  explicit CSkinBackground(QWidget* window);

  void SetBackground(QImage image);
  const QImage& Background() const { return m_background; }

  // Called with the window's new size after every resize of the window.
  std::function<void(const QSize& size)> onWindowResized;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage m_background;
};

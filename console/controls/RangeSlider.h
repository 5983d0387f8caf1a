#pragma once
// CRangeSlider: the time-of-day range of the Schedule Event dialog. A track over 0-1439 minutes
// with a left thumb (bitmap 152) and a right thumb (bitmap 153); the selected time shows between
// them, or at both ends when the left value is not below the right one (a window across
// midnight). Every change made by the user posts message 1624 (WM_USER + 600) to the parent's
// window and calls onChanged. GUI thread.
//
// The slider's own enabled flag starts false and follows enable changes of the widget
// (setEnabled / EnableWindow from a different state): the owner disables or enables it once it
// has set it up, and only an enabled slider draws its selection and takes drags.

#include <functional>

#include <QImage>
#include <QWidget>

inline constexpr unsigned int kRangeSliderChanged = 0x0400 + 600;  // 1624

class CRangeSlider : public QWidget {
 public:
  explicit CRangeSlider(QWidget* parent = nullptr);

  // Creates the slider over rect as a child of parent, with the id; lays out and makes both
  // thumbs with the enabled colour map. False without a parent.
  bool Create(const QRect& rect, QWidget* parent, int id);
  // Each value clamped to 0..1439, then repainted.
  void SetRange(int left, int right);
  void SetLeft(int value);
  void SetRight(int value);
  void GetRange(int* left, int* right) const;
  int Left() const { return m_left; }
  int Right() const { return m_right; }

  // The border sizes the geometry is made of (1 x 1 as the system reports them); for tests of
  // other borders.
  void SetBorderSize(int cx, int cy);
  bool IsSliderEnabled() const { return m_enabled; }

  // Geometry, valid once laid out (client coordinates, right and bottom exclusive).
  QRect TrackRect() const { return m_track; }
  QRect InnerRect() const { return m_inner; }
  // Where the thumb of a value is drawn (left edge).
  int ThumbX(int value) const;
  int ThumbY() const { return m_inner.bottom() + 1 + 2 * m_borderY; }

  std::function<void()> onChanged;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Layout();
  void MakeThumbs();
  void Drag(int x);
  void Notify();

  bool m_enabled = false;
  QRect m_track;
  QRect m_inner;
  int m_dragState = 0;  // 0 none, 1 left thumb, 2 right thumb
  int m_grabOffset = 0;
  int m_borderX = 1;
  int m_borderY = 1;
  bool m_laidOut = false;
  QImage m_rightThumb;
  QImage m_leftThumb;
  int m_maximum = 1439;
  int m_minimum = 0;
  int m_right = 1260;
  int m_left = 180;
};

#pragma once
// CPreviewPane: shows the current frame of a Local Display window, with an overlay label while
// the pointer is over the owner window, and reports clicks on its hot zones to its parent:
// WM_APP+101 for the small zone, WM_APP+102 for the "Setup" zone and the overlay zone (posted
// to the parent's window, wParam and lParam 0) and through onZoneClicked.
//
// Thread: SetFrame may be called from any thread (the owner's reader thread replaces frames); the
// frame is swapped under the pane's lock and the repaint runs on the GUI thread. Everything else
// is for the GUI thread.

#include <functional>
#include <mutex>

#include <QImage>
#include <QRect>
#include <QWidget>

inline constexpr unsigned int kPreviewSmallZoneMessage = 0x8000 + 101;
inline constexpr unsigned int kPreviewSetupZoneMessage = 0x8000 + 102;
inline constexpr unsigned int kPreviewZone3Message = 0x8000 + 103;

class CPreviewPane : public QWidget {
 public:
  enum Zone { kZoneNone = 0, kZoneSmall = 1, kZoneSetup = 2, kZoneOverlay = 4 };

  explicit CPreviewPane(QWidget* parent = nullptr);

  // Creates the pane over rect as a child of parent and sizes its zones from the texts "Setup"
  // and "Online" in the parent's font. False without a parent.
  bool Create(const QRect& rect, QWidget* parent, int id);
  // The frame to show (a null image shows nothing). Any thread.
  void SetFrame(const QImage& frame);
  // Set by the owner while the pointer is over its window; repaints.
  void SetOverlay(bool on);
  bool Overlay() const { return m_overlay; }

  QRect SetupZone() const { return m_setupZone; }
  QRect TextZone() const { return m_textZone; }
  QRect SmallZone() const { return m_smallZone; }
  QRect OverlayZone() const { return m_overlayZone; }
  int HotZone() const { return m_hotZone; }
  // The zone under a point, in the order "Setup", small, overlay.
  int ZoneAt(const QPoint& point) const;
  // The message a zone reports; 0 for none.
  static unsigned int ZoneMessage(int zone);

  // What a paint draws now (the frame, with the overlay combined in when it is on); null when
  // nothing is drawn.
  QImage Composed() const;

  std::function<void(unsigned int message)> onZoneClicked;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void LayoutZones();

  mutable std::mutex m_lock;  // guards m_frame
  QImage m_frame;
  QRect m_setupZone{0, 0, 14, 11};
  QRect m_textZone{0, 0, 16, 16};
  QRect m_smallZone{0, 0, 14, 11};
  QRect m_overlayZone{0, 0, 56, 16};
  QImage m_overlayImage;  // bitmap 176
  QImage m_overlayMask;   // bitmap 177
  bool m_overlay = false;
  bool m_mouseDown = false;
  int m_hotZone = kZoneNone;
  int m_pressedZone = kZoneNone;
};

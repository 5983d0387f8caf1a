#pragma once
// The "Region to Monitor" dialog (template 103): on a still of the profile's camera the user
// outlines free-hand regions and fills them as watched or ignored, and can clear, invert and
// undo once. OK samples the drawing to the profile's 80 x 60 region mask; the setup dialog keeps
// it and stores it with the profile when it ends with OK itself. GUI thread.

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QWidget>

#include "motiondetect/CellGrid.h"
#include "platform/ui/Dialog.h"

// The canvas: four surfaces of its size. The mask is black where watched and white where
// ignored; undo holds the mask before the last change; the outline holds the stroke being drawn.
class CRegionCanvas : public QWidget {
 public:
  CRegionCanvas(QWidget* parent, int width, int height);

  enum class Fill { Watch, Ignore };
  void SetFill(Fill fill) { m_fill = fill; }
  void SetPicture(const QImage& picture);
  void SetMask(const RegionMask& mask);
  RegionMask ReadMask() const;
  // Each saves the mask to the undo surface first, except Undo, which brings it back.
  void Clear();
  void Invert();
  void Undo();
  // A stroke as the mouse would draw it, in canvas pixels (tests).
  void DrawStroke(const std::vector<QPoint>& points);
  // Called after each change, with whether Undo has something to restore.
  std::function<void()> onChanged;

  const QImage& MaskSurface() const { return m_mask; }
  // What the canvas shows.
  QImage Composed() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void BeginStroke(QPoint at);
  void ExtendStroke(QPoint to);
  void EndStroke();

  QImage m_picture;
  QImage m_mask;
  QImage m_undo;
  QImage m_outline;
  QImage m_pattern;
  QPainterPath m_path;
  bool m_drawing = false;
  Fill m_fill = Fill::Ignore;
};

class CRegionDlg : public platform::Dialog {
 public:
  explicit CRegionDlg(platform::Wnd* parent);

  void SetPicture(const QImage& picture) { m_pictureImage = picture; }
  void SetMask(const RegionMask& mask) { m_mask = mask; }
  // The sensitivity the profile is set to: OK warns when the region leaves fewer cells than the
  // detector needs changed to report any motion at it.
  void SetSensitivity(int slider) { m_slider = slider; }
  const RegionMask& Mask() const { return m_mask; }
  CRegionCanvas* Canvas() const { return m_canvas; }

  // Cells of the detector's grid the mask leaves watched, and the least number that must change.
  static int WatchedCells(const RegionMask& mask);
  static int CellsNeeded(int slider);

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnWatch();
  void OnIgnore();
  void OnClear();
  void OnInvert();
  void OnUndo();
  platform::LRESULT OnHelp(platform::WPARAM, platform::LPARAM);
  void LayoutControls();

  QImage m_pictureImage;
  RegionMask m_mask = FullRegionMask();
  int m_slider = 500;
  QPointer<CRegionCanvas> m_canvas;
};

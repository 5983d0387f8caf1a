#pragma once
// CLevelMeter: the motion meter of the detector's window. It keeps a progress control's range
// and position and paints 24 segments in three bands (slight, moderate, severe) for positions 0
// to 24, segments 1 to the position lit; a negative position paints a blue bar instead, -1 the
// whole meter and any other value the fraction -position / 65536 (the start delay's progress).
// It paints only while its range is exactly -65536 to 25. GUI thread.

#include <array>

#include <QColor>
#include <QWidget>

#include "common/captionbuttons/CaptionButtons.h"

inline constexpr int kMeterRangeLow = -65536;
inline constexpr int kMeterRangeHigh = 25;
inline constexpr int kMeterSegments = 24;

// The meter's geometry for a client area of width x height: the meter rectangle (the client
// shrunk by 2 x border on every side) and 24 segments spread over it with an error term, so that
// the rest of the division widens single segments evenly.
struct LevelMeterLayout {
  bool ok = false;
  captionbuttons::Rect meter;
  std::array<captionbuttons::Rect, kMeterSegments> segments{};
  std::array<int, kMeterSegments> bands{};  // 1 to 3
};
LevelMeterLayout LayoutLevelMeter(int width, int height, int rangeLow, int rangeHigh, int bx = 1, int by = 1);

// The colours of one band, lit or unlit.
struct MeterColours {
  QColor fill, light, dark;
};
MeterColours BandColours(int band, bool lit);
MeterColours BlueBarColours();

// The bar's right edge for a negative position: the meter's, or left + width x -p / 65536 below -1.
int BlueBarRight(const captionbuttons::Rect& meter, int position);

class CLevelMeter : public QWidget {
 public:
  explicit CLevelMeter(QWidget* parent);

  void SetRange(int low, int high);
  void SetPos(int position);
  int Pos() const { return m_position; }
  // The main window resizes the meter: the layout is made again at the next paint.
  void Relayout() { m_laidOut = false; update(); }
  const LevelMeterLayout& Layout() const { return m_layout; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  bool DoLayout();

  int m_low = 0;
  int m_high = 100;
  int m_position = 0;
  bool m_laidOut = false;
  LevelMeterLayout m_layout;
  QColor m_face;
};

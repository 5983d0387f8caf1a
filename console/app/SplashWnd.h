#pragma once
// CSplashWnd: the borderless picture window tamrel shows while it starts and shuts down: a
// bitmap centred on the screen with a progress bar, one status line and fixed text lines drawn
// over it. There is no timer and no input; every setter repaints at once when the window is up.
//
// SplashLayout holds what is drawn and computes the bar's geometry, so that it is checked
// without a screen; CSplashWnd paints it.

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include "platform/base/Win32.h"

class QWidget;

// Colours are 0x00BBGGRR, as the settings store them; kNoColor: that part is not drawn.
using SplashColor = platform::DWORD;
inline constexpr SplashColor kNoColor = 0xFFFFFFFF;

// Text alignment codes (the TA_ flags): left 0, right 2, centre 6.
inline constexpr int kAlignLeft = 0;
inline constexpr int kAlignRight = 2;
inline constexpr int kAlignCenter = 6;

struct SplashLine {
  int x = 0, y = 0;
  std::string text;
  int fontHeight = -18;  // negative: character height in pixels
  int alignment = kAlignLeft;
  SplashColor color = 0;
};

class SplashLayout {
 public:
  // The bar: shown at position 0.
  void SetProgress(const QRect& bar, int maximum, SplashColor empty, SplashColor filled, SplashColor frame);
  // Position clamped to 0..maximum (below 1 is 0). False when nothing changed.
  bool SetProgressPos(int position);
  void SetStatusFormat(int x, int y, SplashColor color);
  void SetStatusText(const std::string& text) { m_statusText = text; }
  // Index of the new line; -1 for an empty text.
  int AddLine(int x, int y, const std::string& text, SplashColor color, int fontHeight, int alignment);

  bool ProgressShown() const { return m_progressShown; }
  bool StatusShown() const { return m_statusShown; }
  int Position() const { return m_position; }
  int Maximum() const { return m_maximum; }
  const std::string& StatusText() const { return m_statusText; }
  const std::vector<SplashLine>& Lines() const { return m_lines; }

  // The bar as painted: the frame (empty when not drawn), the filled and the empty part (each
  // empty when not drawn).
  struct BarParts {
    QRect frame, filled, empty;
  };
  BarParts Bar() const;

  void Paint(QImage& target, const QImage& bitmap) const;

  QRect bar;
  SplashColor emptyColor = kNoColor, filledColor = kNoColor, frameColor = kNoColor;
  int statusX = 0, statusY = 0;
  SplashColor statusColor = 0xFFFFFF;

 private:
  bool m_progressShown = false;
  int m_position = 0;
  int m_maximum = 0;
  bool m_statusShown = false;
  std::string m_statusText;
  std::vector<SplashLine> m_lines;
};

class CSplashWnd {
 public:
  CSplashWnd();
  ~CSplashWnd();
  CSplashWnd(const CSplashWnd&) = delete;
  CSplashWnd& operator=(const CSplashWnd&) = delete;

  // Loads bitmap `bitmapId` and shows a frameless window of its size centred on the screen.
  // False when the bitmap is missing (the setters then only store their values).
  bool Create(QWidget* parent, platform::UINT bitmapId);
  bool IsCreated() const { return m_widget != nullptr; }

  void SetProgress(const QRect& bar, int maximum, SplashColor empty, SplashColor filled, SplashColor frame);
  void SetStatusFormat(int x, int y, SplashColor color);
  void SetStatusText(const std::string& text, bool repaint = true);
  void SetStatusTextById(platform::UINT id, bool repaint = true);
  void SetProgressPos(int position, bool repaint = true);
  // Text by id and position, then one repaint.
  void SetStatus(int position, platform::UINT id);
  int AddLine(int x, int y, const std::string& text, SplashColor color, int fontHeight, int alignment);
  void Show(int command);

  const SplashLayout& Layout() const { return m_layout; }
  QWidget* Widget() const;
  // The window's picture as painted now (the bitmap with everything over it).
  QImage Grab() const;

 private:
  void Repaint();

  SplashLayout m_layout;
  QImage m_bitmap;
  std::unique_ptr<QWidget> m_widget;
};

#pragma once
// CButtonStrip: a row of elements, each a static control and a CFlatButton of which at most one
// is shown, laid out by weights (the bottom bar of the main window). GUI thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QImage>
#include <QRect>

#include "console/controls/FlatButton.h"

class QWidget;

// Where each element of a strip goes: its left edge and width.
struct StripSpan {
  int left = 0;
  int width = 0;
  bool operator==(const StripSpan&) const = default;
};

// The equal spans of a new strip over [left, left + width): 2 pixels between elements.
std::vector<StripSpan> EqualStripSpans(int left, int width, int count);
// The spans by weight: an element of negative weight w is exactly -w wide; the others share
// the free width (width - 2 x count + 2 - the fixed widths) in proportion to their weights.
// A free width below 0 counts as 0 and weights summing to 0 give those elements nothing.
std::vector<StripSpan> WeightedStripSpans(int left, int width, const std::vector<int>& weights);

struct CStripElement {
  int m_contentMode = CFlatButton::kContentText;
  int m_left = 0;
  int m_width = 0;
  int m_weight = 100;  // negative: a fixed width in pixels
  bool m_hyperlink = false;
  QPointer<QLabel> m_static;       // children of the parent window, deleted with the strip
  QPointer<CFlatButton> m_button;
};

class CButtonStrip {
 public:
  enum LayoutFlags { kLayoutKeepSize = 1, kLayoutKeepPosition = 2 };

  CButtonStrip() = default;
  ~CButtonStrip();
  CButtonStrip(const CButtonStrip&) = delete;
  CButtonStrip& operator=(const CButtonStrip&) = delete;

  // Creates `count` elements with the ids firstId + index over the rectangle, in equal widths,
  // each showing its (empty) static and taking the parent's font. A click on a shown button
  // sends WM_COMMAND(id, BN_CLICKED) to the parent's window when it has one (platform::Wnd, as
  // every CFlatButton with an id does) and calls onCommand. False when count <= 0, the rectangle is empty or there is no parent.
  bool Create(int count, const QRect& rect, QWidget* parent, int firstId);
  // Places the elements by their weights over (x, y, width, height); kLayoutKeepPosition takes x
  // and y from the first element, kLayoutKeepSize takes the height from it and the width from
  // the first element's left to the last element's right edge. Repaints all.
  void Layout(int x, int y, int width, int height, int flags);

  // Per element; an index out of range does nothing.
  void SetText(int index, const std::string& text);
  void SetTextById(int index, platform::UINT stringId);
  void SetIcon(int index, const QIcon& icon);
  void SetBitmap(int index, const QImage& bitmap);
  void SetContentMode(int index, int mode);
  void SetHyperlink(int index, bool hyperlink);
  void SetFaceBitmaps(int index, platform::UINT normal, platform::UINT pressed);
  void SetFrameMode(int index, int mode);
  void ShowButton(int index);
  void ShowStatic(int index);
  void HideBoth(int index);
  void Invalidate(int index, bool erase);
  void Move(int index, const QRect& rect);
  void InvalidateAll();
  void RefreshColours(int index);

  int Count() const { return static_cast<int>(m_elements.size()); }
  int FirstId() const { return m_firstId; }
  // The element, or nullptr out of range. Its weight is set directly by the owner.
  CStripElement* Element(int index);
  // The rectangle the elements cover now (empty without elements).
  QRect Geometry() const;

  std::function<void(int id)> onCommand;

 private:
  QWidget* m_parent = nullptr;
  int m_firstId = 0;
  std::vector<CStripElement> m_elements;
};

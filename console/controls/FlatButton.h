#pragma once
// CFlatButton: the main window's owner-drawn push button with five frame styles, showing an
// icon, a bitmap or its text (optionally as a hyperlink). All its colours pass through the
// colour scheme. A click sends WM_COMMAND(id, BN_CLICKED) to the parent's window when the button
// has a control id ("ctrlId") and its parent is a platform::Wnd. GUI thread.

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QRect>

#include "console/controls/ColorScheme.h"

// Draws a one-pixel frame: top and left in `topLeft`, bottom and right in `bottomRight`.
class QPainter;
void Draw3dRect(QPainter* painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight);

class CFlatButton : public QAbstractButton {
 public:
  enum ContentMode { kContentText = 0, kContentBitmap = 1, kContentIcon = 2 };
  enum FrameMode { kFrameFlat = 0, kFrameSunken = 1, kFrameRaised = 2, kFramePush = 3, kFrameBitmap = 4 };

  explicit CFlatButton(QWidget* parent = nullptr);

  void SetIcon(const QIcon& icon);
  void SetBitmap(const QImage& bitmap);
  // The face bitmaps of frame mode 4 (normal, pressed); 0 = none.
  void SetFaceBitmaps(platform::UINT normal, platform::UINT pressed);

  int m_contentMode = kContentText;
  int m_frameMode = kFrameSunken;
  bool m_hyperlink = false;

  // Where the text was drawn the last time (hits of a hyperlink).
  QRect TextRect() const { return m_textRect; }
  bool PressedInText() const { return m_pressedInText; }
  // The colour the text was drawn in the last time.
  QColor LastTextColour() const { return m_lastTextColour; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  const QImage& FaceBitmap(platform::UINT id);

  bool m_pressedInText = false;
  QRect m_textRect;
  QColor m_lastTextColour;
  platform::UINT m_faceNormal = 0;
  platform::UINT m_facePressed = 0;
  QIcon m_icon;
  QImage m_bitmap;
  // Face bitmaps as loaded and recoloured, with the scheme generation they were made under.
  platform::UINT m_cachedFaceId = 0;
  int m_cachedGeneration = -1;
  QImage m_cachedFace;

  SchemeColor m_light;        // 0xD5F1FC
  SchemeColor m_dark;         // 0x475C65
  SchemeColor m_panel;        // the panel colour
  SchemeColor m_face;         // the panel colour, as face
  SchemeColor m_text;         // black
  SchemeColor m_link;         // blue
  SchemeColor m_pressedLink;  // red
};

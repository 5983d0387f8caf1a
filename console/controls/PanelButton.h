#pragma once
// CPanelButton: the large panels of the main window's panel column. Its face is a bitmap (218
// normal, 219 pressed) stretched to the button's size by slicing at x = 10 and y = 10, with an
// icon (an image of the window's image list or an icon bitmap), a caption and an optional
// second line. A click sends WM_COMMAND(id, BN_CLICKED) to the parent's window (see
// OwnerMessages.h). GUI thread.

#include <string>

#include <QAbstractButton>
#include <QImage>

#include "console/controls/ColorScheme.h"
#include "console/controls/ImageList.h"

// The face of `size` made from `source`: the 10 x 10 corner stays, the rest moves right and
// down by the growth, row 10 and column 10 repeat to fill it. A face smaller than the source
// crops its right and bottom parts. The background is 0xC0C0C0 where nothing is copied.
QImage BuildFace(const QImage& source, const QSize& size);

class CPanelButton : public QAbstractButton {
 public:
  explicit CPanelButton(QWidget* parent = nullptr);

  // Creates the button over rect with the parent's font, the icon `imageIndex` of `imageList`
  // (-1: none; the list must outlive the button) and the caption; builds both faces. False
  // without a parent.
  bool Create(int imageIndex, const std::string& caption, const QRect& rect, QWidget* parent, int id,
              const ImageList* imageList);
  // A non-zero bitmap id shows that bitmap (recoloured) as the icon; 0 drops the picture. The
  // second line is replaced only when given; the spacing is always stored.
  void SetIconBitmap(platform::UINT bitmapId, const char* secondLine, int spacing);
  QSize GetIconBitmapSize() const;
  void SetCaption(const std::string& text);
  // Shows icon `imageIndex` of the image list given to Create (-1: none).
  void SetImage(int imageIndex);
  int Image() const { return m_imageIndex; }
  // Recolours both source bitmaps and rebuilds the faces.
  void Recolour();

  std::string Caption() const { return m_caption; }
  std::string SecondLine() const { return m_secondLine; }
  const QImage& Face(bool pressed) const { return pressed ? m_pressedFace : m_normalFace; }
  // Where the caption text starts (x).
  int TextLeft() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildFaces();

  CSchemeBitmap m_normalSource;
  CSchemeBitmap m_pressedSource;
  QImage m_normalFace;
  QImage m_pressedFace;
  int m_sourceGeneration = -1;
  bool m_ready = false;
  const ImageList* m_imageList = nullptr;
  int m_imageIndex = -1;
  std::string m_caption;
  std::string m_secondLine;
  int m_spacing = 0;
  bool m_iconBitmapMode = false;
  bool m_hasImage = false;
  CSchemeBitmap m_iconBitmap;
};

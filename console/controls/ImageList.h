#pragma once
// An image list: square images of one size side by side in one bitmap, with a mask colour that
// stands for transparency (the window's 16 x 16 list from bitmap 130, masked by 0xBF00BF; the
// 32 x 32 list from bitmap 140 and the second 16 x 16 list from bitmap 183, masked by 0xFF00FF).
// GUI thread (pixmaps).

#include <QImage>
#include <QPixmap>
#include <vector>

#include "console/controls/ColorScheme.h"

class ImageList {
 public:
  ImageList() = default;
  // Cuts `strip` into cells of cellSize x cellSize, left to right; pixels of the mask colour
  // become transparent.
  ImageList(const QImage& strip, int cellSize, COLORREF maskColour);
  // From a bitmap resource; an empty list when it is missing.
  static ImageList FromResource(platform::UINT bitmapId, int cellSize, COLORREF maskColour);

  int Count() const { return static_cast<int>(m_images.size()); }
  int CellSize() const { return m_cellSize; }
  bool IsEmpty() const { return m_images.empty(); }
  // The image at index; a null pixmap out of range.
  QPixmap Pixmap(int index) const;
  QImage Image(int index) const;

 private:
  std::vector<QImage> m_images;
  int m_cellSize = 16;
};

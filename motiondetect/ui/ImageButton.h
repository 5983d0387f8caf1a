#pragma once
// CImageButton: an owner-drawn push button of the detector's window, a 16 x 16 image of an image
// strip at x 4 and its caption at x 24, both one pixel right and down while the button is
// pressed, and a focus rectangle while it has the focus. GUI thread.

#include <QPixmap>
#include <QPushButton>
#include <QString>

class CImageButton : public QPushButton {
 public:
  // images: a strip of 16 x 16 images; index: the one this button shows (none when out of range).
  CImageButton(QWidget* parent, const QPixmap& images, int index, const QString& caption);

  int ImageIndex() const { return m_index; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_images;
  int m_index;
};

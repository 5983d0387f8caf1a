#pragma once
// The layout arithmetic of the Local Display window: fitting the picture into its area with
// the frame's aspect ratio kept, and the picture size that a resized window can hold.

#include <QRect>
#include <QSize>

inline constexpr int kMinPictureWidth = 80;
inline constexpr int kMinPictureHeight = 60;

struct PictureFit {
  QRect area;     // the picture area after it grew or shrank to the asked size
  QRect picture;  // the picture inside it, centred
  int dx = 0;     // how far the children below the area and the window edges move
  int dy = 0;
  bool native = false;  // the picture is shown at the frame's own size
};

// Grows the area to at least 80 x 60 of the asked size, then puts the largest picture of the
// frame's aspect into it (integer division), centred. An unknown frame size fills the area.
PictureFit FitPicture(const QRect& area, QSize asked, QSize frame);

// The largest size of the frame's aspect inside the client size less the margins, at least
// 80 x 60.
QSize PictureForClient(QSize client, QSize margins, QSize frame);

/*
 * Fits a frame into a space by trying the full height, then the full width if that is too wide,
 * both for an asked size and for a resized client.
 */
#include "console/localview/PictureFit.h"

#include <algorithm>

PictureFit FitPicture(const QRect& area, QSize asked, QSize frame) {
  PictureFit fit;
  const int w = std::max(asked.width(), kMinPictureWidth);
  const int h = std::max(asked.height(), kMinPictureHeight);
  fit.dx = w - area.width();
  fit.dy = h - area.height();
  fit.area = QRect(area.left(), area.top(), w, h);
  if (frame.width() <= 0 || frame.height() <= 0) {
    fit.picture = fit.area;
    return fit;
  }
  // A 640 x 480 frame in 400 x 400 would be 533 wide, so it becomes 400 x 300 with 50 above.
  int pw = frame.width() * h / frame.height();
  int ph = h;
  if (pw > w) {
    ph = frame.height() * w / frame.width();
    pw = w;
  }
  const int left = (w - pw) / 2 >= 1 ? (w - pw) / 2 : 0;
  const int top = (h - ph) / 2 >= 1 ? (h - ph) / 2 : 0;
  fit.picture = QRect(area.left() + left, area.top() + top, pw, ph);
  fit.native = pw == frame.width();
  return fit;
}

QSize PictureForClient(QSize client, QSize margins, QSize frame) {
  const int w = std::max(client.width() - margins.width(), kMinPictureWidth);
  const int h = std::max(client.height() - margins.height(), kMinPictureHeight);
  if (frame.width() <= 0 || frame.height() <= 0) return {w, h};
  // The largest picture of the frame's aspect inside w x h.
  int pw = frame.width() * h / frame.height();
  int ph = h;
  if (pw > w) {
    pw = w;
    ph = frame.height() * w / frame.width();
  }
  // The minimum wins over the aspect: 1000 x 100 in 200 x 200 gives 200 x 20, raised to 200 x 60.
  return {std::max(pw, kMinPictureWidth), std::max(ph, kMinPictureHeight)};
}

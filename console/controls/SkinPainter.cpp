/*
 * Enlarges bitmaps without scaling their artwork: a picture is cut into pieces, the pieces are
 * moved apart, and the gaps are filled by repeating a single row or column from the cut.
 * StretchSkin does this for the skin, PatchBottomBand can then adjust its result, and
 * BuildBackground spreads that picture over the client area. The helpers ignore counts and sizes
 * of zero or less, so callers may pass a growth that is not positive.
 */
#include "console/controls/SkinPainter.h"

#include <algorithm>

#include <QPainter>

namespace {

// Copies the source rectangle to `at`.
void Put(QPainter* p, const QImage& src, int sx, int sy, int w, int h, int x, int y) {
  if (w <= 0 || h <= 0) return;
  p->drawImage(QPoint(x, y), src, QRect(sx, sy, w, h));
}

// Repeats one source column `count` times from x, over rows [sy, sy + h) drawn from y.
void RepeatColumn(QPainter* p, const QImage& src, int sx, int sy, int h, int x, int y, int count) {
  if (count <= 0 || h <= 0) return;
  p->drawImage(QRect(x, y, count, h), src, QRect(sx, sy, 1, h));
}

// Repeats one source row `count` times from y, over columns [sx, sx + w) drawn from x.
void RepeatRow(QPainter* p, const QImage& src, int sx, int sy, int w, int x, int y, int count) {
  if (count <= 0 || w <= 0) return;
  p->drawImage(QRect(x, y, w, count), src, QRect(sx, sy, w, 1));
}

}  // namespace

QImage StretchSkin(const QImage& skin, int dx, int dy, const QColor& fill) {
  if (dx < 0 || dy < 0 || skin.width() <= kSkinCutX || skin.height() <= kSkinCutY) return {};
  const int w = skin.width(), h = skin.height();
  QImage out(w + dx, h + dy, QImage::Format_RGB32);
  out.fill(fill);
  QPainter p(&out);
  // Nearest sampling: a stretched 1-pixel column is that column repeated.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  const int rw = w - kSkinCutX, bh = h - kSkinCutY;
  // The four corner pieces come first. With dx = 10 the right pieces start at x = 82, which leaves
  // columns 72 to 81 for the repeats of column 72 below.
  Put(&p, skin, 0, 0, kSkinCutX, kSkinCutY, 0, 0);
  Put(&p, skin, kSkinCutX, 0, rw, kSkinCutY, kSkinCutX + dx, 0);
  Put(&p, skin, 0, kSkinCutY, kSkinCutX, bh, 0, kSkinCutY + dy);
  Put(&p, skin, kSkinCutX, kSkinCutY, rw, bh, kSkinCutX + dx, kSkinCutY + dy);
  RepeatColumn(&p, skin, kSkinCutX, 0, kSkinCutY, kSkinCutX, 0, dx);
  RepeatColumn(&p, skin, kSkinCutX, kSkinCutY, bh, kSkinCutX, kSkinCutY + dy, dx);
  RepeatRow(&p, skin, 0, kSkinCutY, kSkinCutX, 0, kSkinCutY, dy);
  RepeatRow(&p, skin, kSkinCutX, kSkinCutY, rw, kSkinCutX + dx, kSkinCutY, dy);
  if (dx > 0 && dy > 0) p.fillRect(kSkinCutX, kSkinCutY, dx, dy, fill);
  return out;
}

void PatchBottomBand(QImage* stretched, int stripHeight, const QColor& fill) {
  if (!stretched || stretched->isNull() || stripHeight <= 31) return;
  const int lift = stripHeight - 31;
  const int y = stretched->height() - 47;
  if (y - lift < 0) return;
  // A separate copy is needed because source and target overlap whenever the lift is under 25
  // rows.
  const QImage block = stretched->copy(9, y, 52, 25);
  QPainter p(stretched);
  p.drawImage(9, y - lift, block);
  // For a strip of 40 the lift is 9: the block moves up 9 rows, and the 9 rows filled here end
  // exactly where the block used to end.
  p.fillRect(9, y - lift + 25, 52, lift, fill);
}

QImage BuildBackground(const QImage& s, const QSize& client) {
  if (client.isEmpty()) return {};
  QImage out(client, QImage::Format_RGB32);
  out.fill(QColor(0, 255, 255));
  if (s.isNull() || s.width() <= kBackgroundBandRight || s.height() <= kBackgroundCutY + kBackgroundFoot) return out;
  const int W = s.width(), H = s.height();
  const int dx = client.width() - W, dy = client.height() - H;
  // On an axis where the client is smaller the pieces stay in place and are clipped at the right
  // or bottom edge. The repeats below take the raw dx and dy, so they do nothing on such an axis.
  const int ox = std::max(dx, 0), oy = std::max(dy, 0);
  const int bandWidth = kBackgroundBandRight - kBackgroundCutX;
  QPainter p(&out);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  Put(&p, s, 0, 0, kBackgroundCutX, kBackgroundCutY, 0, 0);
  Put(&p, s, 0, kBackgroundCutY, kBackgroundCutX, H - kBackgroundCutY, 0, kBackgroundCutY + oy);
  // This also draws band rows below the cut that belong lower down. The moved lower part and the
  // repeats of row 48 cover them later, so the order of these steps matters.
  Put(&p, s, kBackgroundCutX, 0, bandWidth, H - kBackgroundCutY, kBackgroundCutX + ox, 0);
  Put(&p, s, kBackgroundBandRight, 0, W - kBackgroundBandRight, H - kBackgroundFoot, kBackgroundBandRight + ox, 0);
  Put(&p, s, kBackgroundCutX, kBackgroundCutY, bandWidth, H - kBackgroundCutY, kBackgroundCutX + ox, kBackgroundCutY + oy);
  // From x = 34 rightwards the foot moves down with the client's bottom edge. A 200 x 300 picture
  // on a 260 x 340 client has its foot at row 323 instead of 283.
  Put(&p, s, kBackgroundCutX, H - kBackgroundFoot, W - kBackgroundCutX, kBackgroundFoot, kBackgroundCutX + ox,
      H - kBackgroundFoot + oy);
  if (dx > 0 && dy > 0) p.fillRect(kBackgroundCutX, kBackgroundCutY, dx, dy, s.pixelColor(kBackgroundCutX, kBackgroundCutY));
  RepeatRow(&p, s, 0, kBackgroundCutY, kBackgroundCutX, 0, kBackgroundCutY, dy);
  RepeatRow(&p, s, kBackgroundCutX, kBackgroundCutY, bandWidth, kBackgroundCutX + ox, kBackgroundCutY, dy);
  // Right of the band the gap opens just above the foot, not at row 48, so everything above the
  // foot keeps its distance from the top.
  RepeatRow(&p, s, kBackgroundBandRight, H - kBackgroundFoot, W - kBackgroundBandRight, kBackgroundBandRight + ox,
            H - kBackgroundFoot, dy);
  RepeatColumn(&p, s, kBackgroundCutX, 0, kBackgroundCutY, kBackgroundCutX, 0, dx);
  RepeatColumn(&p, s, kBackgroundCutX, kBackgroundCutY, H - kBackgroundCutY, kBackgroundCutX, kBackgroundCutY + oy, dx);
  return out;
}

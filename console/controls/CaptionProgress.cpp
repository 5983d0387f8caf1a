/*
 * Paints a progress bar by drawing the same centred caption twice, clipped once to the filled part
 * and once to the rest, so a letter crossing the edge changes colour at that very pixel.
 */
#include "console/controls/CaptionProgress.h"

#include <algorithm>

#include <QPainter>

CCaptionProgress::CCaptionProgress(QWidget* parent) : QProgressBar(parent) {
  QFont bold = font();
  bold.setPixelSize(12);
  bold.setWeight(QFont::Bold);
  setFont(bold);
  setTextVisible(false);
}

void CCaptionProgress::SetCaption(const std::string& caption) {
  m_caption = caption;
  update();
}

QColor CCaptionProgress::FaceColour() const { return palette().color(QPalette::Button); }
QColor CCaptionProgress::BarColour() const { return palette().color(QPalette::Highlight); }

int CCaptionProgress::FilledWidth() const {
  const long long low = minimum(), high = maximum();
  if (high <= low) return 0;
  // Range 0 to 200, value 50 and width 300 give 75. The product needs 64 bits, and the clamp
  // covers a reset QProgressBar, whose value lies below its minimum.
  const long long f = (static_cast<long long>(value()) - low) * width() / (high - low);
  return static_cast<int>(std::clamp<long long>(f, 0, width()));
}

void CCaptionProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  const QRect all = rect();
  const QString caption = QString::fromStdString(m_caption);
  const QColor face = FaceColour(), bar = BarColour();
  const int flags = Qt::AlignCenter | Qt::TextSingleLine;
  // An empty range has no position to show, so the caption goes over a plain face.
  if (maximum() <= minimum()) {
    p.fillRect(all, face);
    p.setPen(bar);
    p.drawText(all, flags, caption);
    return;
  }
  const int f = FilledWidth();
  const QRect filled(0, 0, f, all.height());
  const QRect rest(f, 0, all.width() - f, all.height());
  p.save();
  // The text is laid out in the whole rectangle both times; the clip alone separates the colours.
  p.setClipRect(filled);
  p.fillRect(filled, bar);
  p.setPen(face);
  p.drawText(all, flags, caption);
  p.restore();
  p.setClipRect(rest);
  p.fillRect(rest, face);
  p.setPen(bar);
  p.drawText(all, flags, caption);
}

/*
 * Lets the user paint which parts of a camera picture are watched, and turns the drawing into a
 * region mask. The canvas keeps the mask as a black and white image of its own size: SetMask
 * paints the cells into it, strokes, Clear and Invert change its pixels, and ReadMask samples it
 * back to cells. What the screen shows is composed afresh from picture, mask and outline at each
 * paint. The dialog creates the canvas in OnInitDialog, which can return before that, so the
 * handlers test the pointer. The dialog's own m_mask changes only in SetMask and OnOK.
 */
#include "motiondetect/ui/RegionDlg.h"

#include <algorithm>
#include <cstdio>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>

#include "motiondetect/MotionLevel.h"
#include "motiondetect/ui/ExtPropPage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

using namespace platform;

namespace {

constexpr int kHelpRegion = 16;
// The detector's grid (DetectionThread.h).
constexpr int kGridColumns = 20;
constexpr int kGridRows = 20;

// The far edge is computed as the near edge of the next cell, so rounding leaves no gap or overlap
// when the canvas is not a multiple of the mask's size. At width 330, column 7 runs from 2310 / 80
// = 28 to 2640 / 80 = 33 and is 5 pixels wide, while column 0 runs from 0 to 4.
QRect CellRect(int x, int y, int width, int height) {
  const int x0 = x * width / kMaskWidth;
  const int y0 = y * height / kMaskHeight;
  const int x1 = (x + 1) * width / kMaskWidth;
  const int y1 = (y + 1) * height / kMaskHeight;
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

// ---- Canvas ------------------------------------------------------------------------------------------

CRegionCanvas::CRegionCanvas(QWidget* parent, int width, int height) : QWidget(parent) {
  setFixedSize(width, height);
  m_picture = QImage(width, height, QImage::Format_RGB32);
  {
    QPainter painter(&m_picture);
    // The picture surface starts as a hatched white field, which stays visible wherever SetPicture
    // draws nothing.
    painter.fillRect(m_picture.rect(), Qt::white);
    painter.fillRect(m_picture.rect(), QBrush(QColor(128, 0, 64), Qt::DiagCrossPattern));
  }
  m_mask = QImage(width, height, QImage::Format_RGB32);
  m_mask.fill(Qt::black);
  m_undo = m_mask;
  m_outline = QImage(width, height, QImage::Format_RGB32);
  m_outline.fill(Qt::white);
  m_pattern = LoadBitmapImage(119).convertToFormat(QImage::Format_RGB32);
  setCursor(Qt::CrossCursor);
}

// Draws the picture unscaled from the top left corner; what exceeds the canvas is cut off.
void CRegionCanvas::SetPicture(const QImage& picture) {
  QPainter painter(&m_picture);
  painter.drawImage(0, 0, picture);
  update();
}

// Does not call onChanged, so loading a mask does not count as a change to undo.
void CRegionCanvas::SetMask(const RegionMask& mask) {
  QPainter painter(&m_mask);
  for (int y = 0; y < kMaskHeight; ++y) {
    for (int x = 0; x < kMaskWidth; ++x) {
      const bool watched = mask[static_cast<std::size_t>(y * kMaskWidth + x)] != 0;
      painter.fillRect(CellRect(x, y, width(), height()), watched ? Qt::black : Qt::white);
    }
  }
  painter.end();
  // Undo starts from the mask as loaded.
  m_undo = m_mask;
  update();
}

RegionMask CRegionCanvas::ReadMask() const {
  // The fast transformation takes one pixel for each cell instead of an average, so that sample
  // alone decides the cell, and a filled area smaller than a cell may leave no trace.
  const QImage cells = m_mask.scaled(kMaskWidth, kMaskHeight, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  RegionMask mask{};
  for (int y = 0; y < kMaskHeight; ++y) {
    for (int x = 0; x < kMaskWidth; ++x) mask[static_cast<std::size_t>(y * kMaskWidth + x)] = qRed(cells.pixel(x, y)) < 128 ? 1 : 0;
  }
  return mask;
}

void CRegionCanvas::Clear() {
  m_undo = m_mask;
  m_mask.fill(Qt::black);
  update();
  if (onChanged) onChanged();
}

void CRegionCanvas::Invert() {
  m_undo = m_mask;
  // invertPixels flips only the colour channels by default, so black and white simply change
  // places.
  m_mask.invertPixels();
  update();
  if (onChanged) onChanged();
}

// Copies without swapping: both surfaces are equal afterwards, so a second Undo changes nothing
// and there is no redo. onChanged is not called; the dialog disables its button itself.
void CRegionCanvas::Undo() {
  m_mask = m_undo;
  update();
}

void CRegionCanvas::BeginStroke(QPoint at) {
  m_path = QPainterPath(at);
  m_drawing = true;
}

void CRegionCanvas::ExtendStroke(QPoint to) {
  if (!m_drawing) return;
  // Read before lineTo, which moves the current position. The path is what gets filled at the end;
  // the outline only shows the stroke meanwhile.
  const QPointF from = m_path.currentPosition();
  m_path.lineTo(to);
  QPainter painter(&m_outline);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawLine(from, QPointF(to));
  update();
}

void CRegionCanvas::EndStroke() {
  if (!m_drawing) return;
  m_drawing = false;
  m_undo = m_mask;
  // Closing joins the last point to the first, so an open stroke still encloses an area. The
  // path's default odd-even rule applies, so a part the stroke goes round twice is left unfilled.
  m_path.closeSubpath();
  QPainter painter(&m_mask);
  // Without a pen only the interior is painted, and without antialiasing the mask keeps pure black
  // and white.
  painter.setPen(Qt::NoPen);
  painter.setBrush(m_fill == Fill::Watch ? Qt::black : Qt::white);
  painter.drawPath(m_path);
  painter.end();
  m_outline.fill(Qt::white);
  m_path = QPainterPath();
  update();
  if (onChanged) onChanged();
}

void CRegionCanvas::DrawStroke(const std::vector<QPoint>& points) {
  if (points.empty()) return;
  BeginStroke(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) ExtendStroke(points[i]);
  EndStroke();
}

void CRegionCanvas::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) BeginStroke(event->position().toPoint());
}

void CRegionCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (m_drawing) ExtendStroke(event->position().toPoint());
}

void CRegionCanvas::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing another button does not end the stroke.
  if (event->button() != Qt::LeftButton || !m_drawing) return;
  ExtendStroke(event->position().toPoint());
  EndStroke();
}

QImage CRegionCanvas::Composed() const {
  // Watched cells show the picture; ignored ones show it crossed by black stripes.
  QImage out = m_picture.copy();
  // At least 1, so that the modulo below never divides by zero when the pattern is null; the
  // isNull test then keeps its pixels from being read.
  const int pw = std::max(m_pattern.width(), 1);
  const int ph = std::max(m_pattern.height(), 1);
  for (int y = 0; y < out.height(); ++y) {
    // The casts rely on RGB32 holding each pixel as one QRgb, and the shared x and y on all
    // surfaces having the same size.
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    const auto* mask = reinterpret_cast<const QRgb*>(m_mask.constScanLine(y));
    const auto* outline = reinterpret_cast<const QRgb*>(m_outline.constScanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const bool ignored = qRed(mask[x]) >= 128;
      const bool stripe = !m_pattern.isNull() && qRed(m_pattern.pixel(x % pw, y % ph)) >= 128;
      if (ignored && stripe) row[x] = qRgb(0, 0, 0);
      // Comes after the stripes, so the stroke in progress stays visible over ignored areas.
      if (m_drawing && qRed(outline[x]) < 128) row[x] = qRgb(0, 0, 0);
    }
  }
  return out;
}

void CRegionCanvas::paintEvent(QPaintEvent*) {
  // The frame is drawn on the composed copy, so it reaches neither the picture nor the mask.
  QImage frame = Composed();
  QPainter painter(&frame);
  // A sunken frame around the canvas.
  const QPalette& colours = palette();
  painter.setPen(colours.color(QPalette::Dark));
  painter.drawLine(0, 0, frame.width() - 1, 0);
  painter.drawLine(0, 0, 0, frame.height() - 1);
  painter.setPen(colours.color(QPalette::Light));
  painter.drawLine(0, frame.height() - 1, frame.width() - 1, frame.height() - 1);
  painter.drawLine(frame.width() - 1, 0, frame.width() - 1, frame.height() - 1);
  painter.end();
  QPainter screen(this);
  screen.drawImage(0, 0, frame);
}

// ---- Dialog --------------------------------------------------------------------------------------------

CRegionDlg::CRegionDlg(Wnd* parent) : Dialog(103, parent) {
  Map(this)
      .Command(1032, &CRegionDlg::OnWatch)
      .Command(1033, &CRegionDlg::OnIgnore)
      .Command(1031, &CRegionDlg::OnClear)
      .Command(1036, &CRegionDlg::OnInvert)
      .Command(1037, &CRegionDlg::OnUndo)
      .Message(WM_HELP, &CRegionDlg::OnHelp);
}

BOOL CRegionDlg::OnInitDialog() {
  QWidget* widget = Widget();
  QWidget* frame = GetDlgItem(1034);
  if (widget == nullptr || frame == nullptr) return TRUE;
  // A control's tool tip is the string with the control's own id. The canvas does not exist yet
  // and gets none here.
  for (QWidget* control : widget->findChildren<QWidget*>()) {
    const int id = control->property("ctrlId").toInt();
    std::string text;
    if (id != 0 && LoadString(static_cast<UINT>(id), &text)) control->setToolTip(QString::fromStdString(text));
  }
  // The canvas takes the picture's size, so that one canvas pixel is one picture pixel.
  const int width = m_pictureImage.isNull() ? 320 : m_pictureImage.width();
  const int height = m_pictureImage.isNull() ? 240 : m_pictureImage.height();
  m_canvas = new CRegionCanvas(widget, width, height);
  m_canvas->setProperty("ctrlId", 1035);
  m_canvas->move(frame->pos());
  if (!m_pictureImage.isNull()) m_canvas->SetPicture(m_pictureImage);
  m_canvas->SetMask(m_mask);
  m_canvas->onChanged = [this] { EnableDlgItem(1037, true); };
  m_canvas->show();
  // Ignore is checked because the canvas starts with that fill; the two must agree.
  CheckRadioButton(1032, 1033, 1033);
  // Nothing to undo until the first change.
  EnableDlgItem(1037, false);
  if (auto* swatch = GetDlgItemAs<QLabel>(1038)) swatch->setPixmap(LoadBitmap(126));
  LayoutControls();
  return TRUE;
}

// Places everything from the canvas size and the controls' size hints, in three columns that span
// about 320 pixels around the centre line c. With W = 320 and b = 75, c is 172 and the gap g is
// 160 - 112 = 48, so the columns start at 12, 135 and 257, and the last ends at 332, 12 pixels
// short of the dialog's width of 344.
void CRegionDlg::LayoutControls() {
  QWidget* widget = Widget();
  QWidget* invert = GetDlgItem(1036);
  QWidget* watch = GetDlgItem(1032);
  if (widget == nullptr || invert == nullptr || watch == nullptr || m_canvas == nullptr) return;
  const int b = std::max(invert->sizeHint().width(), 75);
  const int h = invert->sizeHint().height();
  const int r = watch->sizeHint().height();
  const int W = std::max(m_canvas->width(), 320);
  const int c = (W + 24) / 2;
  const int g = 160 - 3 * b / 2;
  const int left = c - b / 2 - g - b;
  const int centre = c - b / 2;
  const int right = c + b / 2 + g;
  m_canvas->move(c - m_canvas->width() / 2, 12);
  const int y1 = m_canvas->y() + m_canvas->height() + 12;
  auto place = [&](int id, int x, int y, int w, int height) {
    if (QWidget* control = GetDlgItem(id)) control->setGeometry(x, y, w, height);
  };
  const int radioWidth = std::max(GetDlgItem(1032)->sizeHint().width(), GetDlgItem(1033)->sizeHint().width());
  place(1032, left, y1, radioWidth, r);
  place(1033, left, y1 + r + 6, radioWidth, r);
  // The two radio buttons with their gap of 6 are 2r + 6 high, so y1 + r + 3 is their middle, and
  // Invert and Clear are centred on it.
  place(1036, centre, y1 + r - h / 2 + 3, b, h);
  place(1031, right, y1 + r - h / 2 + 3, b, h);
  // The radio buttons end at y1 + 2r + 6, which leaves 13 pixels above this row.
  const int last = y1 + 2 * r + 19;
  place(1037, left, last, b, h);
  place(IDOK, centre, last, b, h);
  place(IDCANCEL, right, last, b, h);
  // The key to the stripes, under the buttons.
  const int keyTop = last + h + 10;
  place(1038, left, keyTop, 16, 16);
  if (QLabel* text = widget->findChild<QLabel*>("swatchText")) text->setGeometry(left + 22, keyTop, W - left - 10, 16);
  widget->setFixedSize(W + 24, keyTop + 16 + 12);
}

void CRegionDlg::OnWatch() {
  if (m_canvas) m_canvas->SetFill(CRegionCanvas::Fill::Watch);
}
void CRegionDlg::OnIgnore() {
  if (m_canvas) m_canvas->SetFill(CRegionCanvas::Fill::Ignore);
}
void CRegionDlg::OnClear() {
  if (m_canvas) m_canvas->Clear();
}
void CRegionDlg::OnInvert() {
  if (m_canvas) m_canvas->Invert();
}
void CRegionDlg::OnUndo() {
  if (m_canvas) m_canvas->Undo();
  EnableDlgItem(1037, false);
}

// This count and CellsNeeded both refer to the detector's 20 x 20 grid, not to the mask's cells,
// so OnOK can compare them.
int CRegionDlg::WatchedCells(const RegionMask& mask) { return CountActiveMaskCells(mask, kGridColumns, kGridRows); }

int CRegionDlg::CellsNeeded(int slider) {
  return MinimumChangedCells(kGridColumns, kGridRows, ThresholdsForSensitivity(slider).cellFraction);
}

// Too small a region only brings a warning: the dialog ends with OK either way and Mask() returns
// the new region. Without a canvas the mask stays as the caller set it.
void CRegionDlg::OnOK() {
  if (m_canvas) m_mask = m_canvas->ReadMask();
  const int watched = WatchedCells(m_mask);
  const int needed = CellsNeeded(m_slider);
  if (watched < needed) {
    char text[512];
    // String 2071 is the format itself, so it must take two ints, watched before needed. Text
    // beyond 511 bytes is cut.
    std::snprintf(text, sizeof text, LoadString(2071).c_str(), watched, needed);
    MessageBox(this, text, LoadString(2072), MB_OK | MB_ICONEXCLAMATION);
  }
  EndDialog(IDOK);
}

LRESULT CRegionDlg::OnHelp(WPARAM, LPARAM) {
  PostDetectorHelp(kHelpRegion);
  return TRUE;
}

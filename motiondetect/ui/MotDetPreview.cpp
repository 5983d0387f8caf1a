#include "motiondetect/ui/MotDetDlg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <QEvent>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QWindow>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "common/SilentSource.h"
#include "platform/ui/NoPicture.h"
#include "motiondetect/DetectorStrings.h"
#include "motiondetect/ui/MainWindowRules.h"
#include "platform/ui/Resources.h"

// The main window's preview: the displayed profile's live picture with its cell overlay, the
// "no picture" line while its source is away, and the window's growth to the picture's size.

using namespace platform;

namespace {

// One row of 3-byte pixels (R, G, B) as 32-bit pixels 0xFFRRGGBB, the layout of
// QImage::Format_RGB32.
void RgbRowToRgb32Portable(const std::uint8_t* s, std::uint32_t* d, int pixels) {
  for (int x = 0; x < pixels; ++x, s += 3) {
    d[x] = 0xFF000000u | static_cast<std::uint32_t>(s[0]) << 16 | static_cast<std::uint32_t>(s[1]) << 8 | s[2];
  }
}

#if defined(__x86_64__)
// Four pixels a step from a 16-byte load (the last four bytes are the next step's), so the
// loop stops two pixels early and the portable loop ends the row.
__attribute__((target("ssse3"))) void RgbRowToRgb32Ssse3(const std::uint8_t* s, std::uint32_t* d, int pixels) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 6 <= pixels; x += 4, s += 12) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), _mm_or_si128(_mm_shuffle_epi8(in, order), alpha));
  }
  RgbRowToRgb32Portable(s, d + x, pixels - x);
}
#endif

using RgbRowFunction = void (*)(const std::uint8_t*, std::uint32_t*, int);

RgbRowFunction RgbRowToRgb32() {
#if defined(__x86_64__)
  static const RgbRowFunction chosen = __builtin_cpu_supports("ssse3") ? RgbRowToRgb32Ssse3 : RgbRowToRgb32Portable;
  return chosen;
#else
  return RgbRowToRgb32Portable;
#endif
}

// Where the label shows a picture of `size`: centred in its contents, as it would show a pixmap.
QRect PlacedPicture(const QLabel* label, const QSize& size) {
  return QStyle::alignedRect(QGuiApplication::layoutDirection(), label->alignment(), size, label->contentsRect());
}

// Paints the preview control: its frame as the label draws it, then the dialog's preview
// picture centred in its contents, clipped to them, as the label would draw a pixmap of it.
// The picture is made once per analysed frame at the size the control shows, so a paint only
// copies the part of it that is exposed; a new frame exposes only what changed in the contents,
// and the frame around them is drawn only when a paint reaches it.
class PreviewPainter : public QObject {
 public:
  PreviewPainter(QLabel* label, const QImage* picture) : QObject(label), m_picture(picture) {
    // The picture covers the contents; nothing beneath needs painting first.
    label->setAttribute(Qt::WA_OpaquePaintEvent);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* label = static_cast<QLabel*>(watched);
    const auto* paint = static_cast<QPaintEvent*>(event);
    const QRect contents = label->contentsRect();
    if (!(paint->region() - contents).isEmpty()) static_cast<QObject*>(label)->event(event);  // the frame
    QPainter painter(label);
    const QRect exposed = paint->rect() & contents;
    const QRect placed = PlacedPicture(label, m_picture->size());
    const QRect drawn = placed & exposed;
    const QRegion uncovered = QRegion(exposed) - QRegion(drawn);
    for (const QRect& r : uncovered) painter.fillRect(r, label->palette().window());
    if (!drawn.isEmpty()) painter.drawImage(drawn.topLeft(), *m_picture, drawn.translated(-placed.topLeft()));
    return true;
  }

 private:
  const QImage* m_picture;
};

}  // namespace

void CMotDetDlg::SetUpPreview() {
  // The preview area, and the least size it keeps.
  m_previewArea = m_previewLabel->geometry();
  m_minPreviewWidth = m_previewArea.width();
  m_minPreviewHeight = m_previewArea.height();
  m_preview = LoadBitmapImage(1062).convertToFormat(QImage::Format_RGB32);
  m_previewLabel->setPixmap(QPixmap());
  m_previewLabel->installEventFilter(new PreviewPainter(m_previewLabel, &m_preview));
  m_previewLabel->update();
  ResizeForPreview(240, 180);
}

void CMotDetDlg::ResizeForPreview(int width, int height) {
  if (m_client == nullptr || m_previewLabel == nullptr) return;
  m_previewWidth = width;
  m_previewHeight = height;
  const int dx = std::max(width, m_minPreviewWidth) - m_previewArea.width();
  const int dy = std::max(height, m_minPreviewHeight) - m_previewArea.height();
  if (dx != 0 || dy != 0) {
    const int areaRight = m_previewArea.right();
    for (QWidget* child : m_client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (child == m_previewLabel) continue;
      if (child->x() > areaRight) child->move(child->x() + dx, child->y());
    }
    if (QWidget* ok = GetDlgItem(1079)) ok->move(ok->x(), ok->y() + dy);
    m_previewArea.setWidth(m_previewArea.width() + dx);
    m_previewArea.setHeight(m_previewArea.height() + dy);
    if (m_meter) {
      m_meter->resize(m_meter->width() + dx, m_meter->height());
      m_meter->Relayout();
    }
    m_client->setFixedSize(m_client->width() + dx, m_client->height() + dy);
    if (Widget()) Widget()->adjustSize();
  }
  const int ox = (m_previewArea.width() - width) / 2;
  const int oy = (m_previewArea.height() - height) / 2;
  m_previewLabel->setGeometry(m_previewArea.left() + std::max(ox, 0), m_previewArea.top() + std::max(oy, 0), width, height);
}

void CMotDetDlg::ClearPreview() {
  if (!m_frameShown || m_previewLabel == nullptr) return;
  m_preview = QImage(m_previewWidth, m_previewHeight, QImage::Format_RGB32);
  m_preview.fill(Qt::black);
  m_keptFrameShown = false;  // the next frame is converted whole
  m_noPictureShown = nullptr;
  m_previewLabel->update();
}

LRESULT CMotDetDlg::OnNewFrame(WPARAM, LPARAM) {
  if (!PreviewSeen()) return 0;
  const int index = FindRunning(m_displayedProfile);
  if (index < 0) return 0;
  CDetectionThread& thread = *m_runningThreads[static_cast<std::size_t>(index)].thread;
  // A source whose capture program is gone, or that gives no frames, is not shown as live.
  if (thread.IsWaitingForSource()) {
    ShowNoPicture(kNoPictureText);
    return 0;
  }
  if (thread.IsSourceSilent()) {
    ShowNoPicture(platform::kNoFramesText);
    return 0;
  }
  int columns = 0;
  int rows = 0;
  thread.GetGridSize(columns, rows);
  std::vector<std::uint32_t> cells = thread.GetCellMap();
  // Old overlay lines have to go: where a cell's code changed its part of the picture is made
  // again, and a grid of another size makes the whole picture again.
  const bool gridChanged = columns != m_overlayColumns || rows != m_overlayRows;
  // The frame is read under the engine's lock (its ring may change under the next step). The
  // picture shown is made from the frame before, kept beside it: only the part of the frame that
  // differs from that one is converted into the picture, and only that part is painted again, so
  // a still scene costs where something moved and an unchanged frame costs a comparison.
  int width = 0;
  int height = 0;
  QRect changed;
  const bool read = thread.ReadCurrentFrame([&](const Image& frame) {
    if (frame.Width() <= 0 || frame.Height() <= 0 || frame.Channels() != 3) return;
    const int w = frame.Width();
    const int h = frame.Height();
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 3;
    if (m_preview.width() != w || m_preview.height() != h || m_preview.format() != QImage::Format_RGB32) {
      m_preview = QImage(w, h, QImage::Format_RGB32);
      m_keptFrameShown = false;
      if (m_preview.isNull()) return;
    }
    if (m_keptFrame.size() != rowBytes * static_cast<std::size_t>(h)) {
      m_keptFrame.assign(rowBytes * static_cast<std::size_t>(h), 0);
      m_keptFrameShown = false;
    }
    PixelRect part{0, 0, w, h};
    if (m_keptFrameShown && !gridChanged) {
      part = Bounding(ChangedPixels(m_keptFrame.data(), rowBytes, frame.Row(0), static_cast<std::size_t>(frame.Stride()), w, h, 3),
                      OverlayChange(m_overlayCells, cells, columns, rows, w, h));
    }
    const RgbRowFunction convert = RgbRowToRgb32();
    for (int y = part.y; y < part.y + part.height; ++y) {
      const std::uint8_t* source = frame.Row(y) + static_cast<std::size_t>(part.x) * 3;
      convert(source, reinterpret_cast<std::uint32_t*>(m_preview.scanLine(y)) + part.x, part.width);
      std::memcpy(m_keptFrame.data() + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(part.x) * 3, source,
                  static_cast<std::size_t>(part.width) * 3);
    }
    changed = QRect(part.x, part.y, part.width, part.height);
    width = w;
    height = h;
  });
  if (!read || width == 0) return 0;
  m_keptFrameShown = true;
  m_noPictureShown = nullptr;
  if (width != m_previewWidth || height != m_previewHeight) ResizeForPreview(width, height);
  if (m_meter) m_meter->SetPos(thread.GetMeterValue());
  // The overlay goes over what was converted again; elsewhere it is in the picture already.
  if (!changed.isEmpty()) DrawCellOverlay(cells, columns, rows);
  m_overlayCells = std::move(cells);
  m_overlayColumns = columns;
  m_overlayRows = rows;
  m_frameShown = true;
  ShowPreview(changed);
  return 0;
}

void CMotDetDlg::DrawCellOverlay(const std::vector<std::uint32_t>& cells, int columns, int rows) {
  if (columns <= 0 || rows <= 0 || cells.empty() || m_preview.format() != QImage::Format_RGB32) return;
  const int w = m_preview.width();
  const int h = m_preview.height();
  auto* pixels = reinterpret_cast<std::uint32_t*>(m_preview.bits());
  const int rowPixels = static_cast<int>(m_preview.bytesPerLine() / 4);
  for (const auto& [code, colour] : {std::pair<std::uint32_t, QColor>{1, QColor(0, 0, 255)}, {2, QColor(255, 0, 128)}}) {
    const std::vector<OverlayLine> lines = CellOverlayEdges(cells, columns, rows, code, w, h);
    // The cell edges are straight across or down: set as pixels, without a painter per frame.
    if (DrawOverlayLines(pixels, w, h, rowPixels, lines, colour.rgb())) continue;
    QPainter painter(&m_preview);
    painter.setPen(QPen(colour, 1));
    for (const OverlayLine& line : lines) painter.drawLine(line.x0, line.y0, line.x1, line.y1);
  }
}

void CMotDetDlg::ShowPreview(const QRect& changed) {
  if (m_previewLabel == nullptr || changed.isEmpty()) return;
  const QRect placed = PlacedPicture(m_previewLabel, m_preview.size());
  const QRect exposed = changed.translated(placed.topLeft()) & m_previewLabel->contentsRect();
  if (!exposed.isEmpty()) m_previewLabel->update(exposed);
}

// Hidden, or shown where it cannot be seen (minimised, its screen gone): a new frame has nothing
// to paint.
bool CMotDetDlg::PreviewSeen() const {
  if (m_hidden) return false;
  const QWidget* widget = Widget();
  const QWindow* window = widget ? widget->windowHandle() : nullptr;
  return window == nullptr || window->isExposed();
}

// In place of the picture, on the preview's black: a line saying why there is none.
void CMotDetDlg::ShowNoPicture(const char* text) {
  if (m_previewLabel == nullptr) return;
  // Told again on every tick while the source stays away: the message already shown stays.
  if (m_noPictureShown == text && m_preview.width() == m_previewWidth && m_preview.height() == m_previewHeight) return;
  m_preview = platform::NoPictureImage(QSize(m_previewWidth, m_previewHeight), m_previewLabel->font(),
                                       QString::fromLatin1(text));
  m_keptFrameShown = false;  // the next frame is converted whole
  if (m_preview.isNull()) return;
  if (m_meter) m_meter->SetPos(0);
  m_frameShown = true;
  m_noPictureShown = text;
  if (!m_hidden) ShowPreview(m_preview.rect());
}

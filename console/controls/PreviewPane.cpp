/*
 * Shows the latest preview frame, optionally with a label blended in, and turns clicks on its
 * zones into messages to the owner. SetFrame stores a frame under the lock and requests a repaint,
 * and Composed takes the same lock to build the picture that is painted. The mouse handlers share
 * ZoneAt, and a click counts only when press and release fall in the same zone.
 */
#include "console/controls/PreviewPane.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include "console/controls/OwnerMessages.h"
#include "platform/ui/Controls.h"
#include "platform/ui/QueuedCall.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

namespace {

QString Text(platform::UINT id, const char* fallback) {
  const std::string text = platform::LoadString(id);
  return QString::fromStdString(text.empty() ? std::string(fallback) : text);
}

}  // namespace

CPreviewPane::CPreviewPane(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, Qt reports moves only while a button is held, and m_hotZone would not follow
  // the pointer.
  setMouseTracking(true);
  m_overlayImage = platform::LoadBitmapImage(176).convertToFormat(QImage::Format_RGB32);
  m_overlayMask = platform::LoadBitmapImage(177).convertToFormat(QImage::Format_RGB32);
  if (!m_overlayImage.isNull()) m_overlayZone.setSize(m_overlayImage.size());
}

bool CPreviewPane::Create(const QRect& rect, QWidget* parent, int id) {
  if (!parent) return false;
  setParent(parent);
  setProperty(platform::kControlIdProperty, id);
  const QFontMetrics metrics(parent->font());
  const QString setup = Text(2118, "Setup"), online = Text(2119, "Online");
  // Both zones get one size: the width of the setup text and the taller of the two texts, each
  // plus 10.
  const QSize zone(metrics.horizontalAdvance(setup) + 10,
                   std::max(metrics.boundingRect(setup).height(), metrics.boundingRect(online).height()) + 10);
  m_setupZone.setSize(zone);
  m_textZone.setSize(zone);
  setGeometry(rect);
  LayoutZones();
  show();
  return true;
}

void CPreviewPane::LayoutZones() {
  const int w = width(), h = height();
  const int band = std::max(m_textZone.height(), m_overlayZone.height());
  m_setupZone.moveTo(0, 0);
  m_smallZone.moveTo(0, 0);
  // The text and the overlay are centred on a common band 4 pixels above the bottom: at height 144
  // with zones 20 and 30 high, top is 110 and the text starts at 115.
  const int top = h - band - 4;
  m_textZone.moveTo(w - m_textZone.width() - 2, top + (band - m_textZone.height()) / 2);
  m_overlayZone.moveTo(4, top + (band - m_overlayZone.height()) / 2);
}

void CPreviewPane::resizeEvent(QResizeEvent*) { LayoutZones(); }

void CPreviewPane::SetFrame(const QImage& frame) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_frame = frame;
  }
  // A widget may be updated only on its own thread, so the repaint request goes through PostCall.
  platform::PostCall(this, [this] { update(); }, Qt::AutoConnection);
}

void CPreviewPane::SetOverlay(bool on) {
  m_overlay = on;
  update();
}

int CPreviewPane::ZoneAt(const QPoint& point) const {
  // The setup and small zones both start at (0, 0), so the order matters: where they overlap,
  // setup wins.
  if (m_setupZone.contains(point)) return kZoneSetup;
  if (m_smallZone.contains(point)) return kZoneSmall;
  if (m_overlayZone.contains(point)) return kZoneOverlay;
  return kZoneNone;
}

unsigned int CPreviewPane::ZoneMessage(int zone) {
  switch (zone) {
    case kZoneSmall:
      return kPreviewSmallZoneMessage;
    case kZoneSetup:
    case kZoneOverlay:
      return kPreviewSetupZoneMessage;
    case 3:
      return kPreviewZone3Message;
    default:
      return 0;
  }
}

QImage CPreviewPane::Composed() const {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_frame.isNull()) return {};
  // Without the overlay only a frame of exactly the pane's size is shown; otherwise the null image
  // makes paintEvent draw nothing.
  if (!m_overlay) return m_frame.size() == size() ? m_frame : QImage();
  QImage composed = m_frame.convertToFormat(QImage::Format_RGB32);
  if (m_overlayMask.isNull() || m_overlayImage.isNull()) return composed;
  // The mask keeps the frame where it is white and clears the label's shape; the image adds
  // the label's colours into the cleared shape.
  QPainter p(&composed);
  p.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  p.drawImage(m_overlayZone.topLeft(), m_overlayMask);
  // A frame pixel under white mask survives the AND, and a black image pixel leaves it unchanged
  // here. Under black mask it is 0 and takes the image's colour.
  p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
  p.drawImage(m_overlayZone.topLeft(), m_overlayImage);
  return composed;
}

void CPreviewPane::paintEvent(QPaintEvent*) {
  const QImage image = Composed();
  if (image.isNull()) return;
  QPainter(this).drawImage(0, 0, image);
}

void CPreviewPane::mouseMoveEvent(QMouseEvent* event) {
  const int zone = ZoneAt(event->position().toPoint());
  setCursor(Qt::ArrowCursor);
  if (zone != m_hotZone) {
    m_hotZone = zone;
    update();
  }
}

void CPreviewPane::mousePressEvent(QMouseEvent* event) {
  const int zone = ZoneAt(event->position().toPoint());
  if (zone == kZoneNone) return;
  m_mouseDown = true;
  m_pressedZone = zone;
  // The grab brings the release here even when the pointer has left the pane.
  grabMouse();
  update();
}

void CPreviewPane::mouseReleaseEvent(QMouseEvent* event) {
  if (!m_mouseDown) return;
  m_mouseDown = false;
  releaseMouse();
  const int pressed = m_pressedZone;
  // The pressed state and the grab are cleared before the callback runs, so the handler finds the
  // pane idle.
  m_pressedZone = kZoneNone;
  if (ZoneAt(event->position().toPoint()) != pressed) return;
  update();
  const unsigned int message = ZoneMessage(pressed);
  PostToOwner(this, message);
  if (onZoneClicked) onZoneClicked(message);
}

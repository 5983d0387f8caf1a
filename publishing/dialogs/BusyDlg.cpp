/*
 * Runs a host name update behind a small animated dialog. RunHostNameUpdate starts the job and
 * then blocks in DoModal, while the timer both advances the picture and asks whether the job is
 * done. A finished job and a cancelling user both leave through OnCancel, so the job's state after
 * the modal loop, not the dialog's return value, tells the two apart.
 */
#include "publishing/dialogs/BusyDlg.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "publishing/DynDnsClient.h"

using namespace platform;

namespace {

// Pixels of exactly this colour become transparent, so no part of the drawing may use it.
const QColor kMaskColour(0, 128, 0);

// One frame: a camera whose lens sends out a growing wave, step 0..6.
void DrawFrame(QPainter& painter, int left, int step) {
  painter.save();
  painter.translate(left, 0);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(60, 72, 80), 2));
  painter.setBrush(QColor(242, 160, 40));
  painter.drawRoundedRect(QRectF(8, 14, 34, 24), 4, 4);
  painter.setBrush(QColor(101, 92, 71));
  painter.drawEllipse(QPointF(25, 26), 7, 7);
  painter.setBrush(Qt::NoBrush);
  for (int wave = 0; wave <= step; ++wave) {
    // The outermost wave is darkest: at step 6 it has shade 90, while the innermost has 90 + 20 *
    // 6 = 210.
    const int shade = 90 + 20 * (step - wave);
    painter.setPen(QPen(QColor(shade > 230 ? 230 : shade, 150, 230), 3, Qt::SolidLine, Qt::RoundCap));
    // At step 6 the largest radius is 10 + 13 * 6 = 88, which reaches x = 130 and so stays inside
    // the 143 pixels of its own frame.
    const qreal radius = 10 + 13 * wave;
    // Qt counts angles in sixteenths of a degree: the arc spans 80 degrees, centred on the
    // right-hand side.
    painter.drawArc(QRectF(42 - radius, 26 - radius, 2 * radius, 2 * radius), -40 * 16, 80 * 16);
  }
  painter.restore();
}

}  // namespace

QPixmap BusyAnimationStrip() {
  QImage strip(7 * CBusyDlg::kFrameWidth, CBusyDlg::kFrameHeight, QImage::Format_RGB32);
  strip.fill(kMaskColour);
  QPainter painter(&strip);
  for (int i = 0; i < 7; ++i) DrawFrame(painter, i * CBusyDlg::kFrameWidth, i);
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(strip);
  pixmap.setMask(pixmap.createMaskFromColor(kMaskColour, Qt::MaskInColor));
  return pixmap;
}

// Frame 7 shows image 12 - 7 = 5 and frame 11 shows image 1, so the end images 0 and 6 are not
// shown twice running.
int BusyAnimationImage(int frame) { return frame <= 6 ? frame : CBusyDlg::kFrameCount - frame; }

CBusyDlg::CBusyDlg(Wnd* parent, int mode, std::string caption, CDynDnsUpdater& updater)
    : Dialog(kTemplateId, parent), m_mode(mode), m_caption(std::move(caption)), m_updater(updater) {
  Map(this).Timer(&CBusyDlg::OnTimer);
}

BOOL CBusyDlg::OnInitDialog() {
  SetWindowText(m_caption.empty() ? "Tamrel" : m_caption);
  m_strip = BusyAnimationStrip();
  m_frame = 0;
  ShowFrame();
  SetTimer(kAnimationTimer, kAnimationMs);
  return TRUE;
}

void CBusyDlg::ShowFrame() {
  if (auto* label = GetDlgItemAs<QLabel>(kAnimation)) {
    label->setPixmap(m_strip.copy(ShownImage() * kFrameWidth, 0, kFrameWidth, kFrameHeight));
  }
}

void CBusyDlg::OnTimer(UINT_PTR id) {
  if (id != kAnimationTimer) {
    DefaultProc(WM_TIMER, id, 0);
    return;
  }
  // The end of the job is noticed at the next tick, so the dialog can stay up to about 250 ms
  // longer than the work.
  if (m_job && m_job->Done()) {
    OnCancel();
    return;
  }
  m_frame = (m_frame + 1) % kFrameCount;
  ShowFrame();
}

void CBusyDlg::OnCancel() {
  KillTimer(kAnimationTimer);
  EndDialog(IDCANCEL);
}

int CBusyDlg::RunHostNameUpdate(const std::string& hostName) {
  if (m_mode != kBusyModeDynDns) return m_result = kBusyWrongMode;
  const int started = m_updater.StartForeground(hostName, &m_job);
  // A nonzero code means the update was not started, so the dialog is not shown at all.
  if (started != 0) return m_result = started;
  DoModal();
  // Asked again after the dialog has closed: if the job finished just before the user cancelled,
  // its real result still counts.
  if (m_job->Done()) {
    m_result = m_job->Result();
  } else {
    // Cancelled first: the worker ends on its own later and then frees the updater.
    m_updater.Cancel();
    m_result = kBusyCancelled;
  }
  m_job.reset();
  return m_result;
}

int CBusyDlg::StartBackgroundUpdate() {
  if (m_mode != kBusyModeDynDns) return m_result = kBusyWrongMode;
  return m_result = m_updater.StartBackground();
}

std::string CBusyDlg::GetResultText() const { return DynDnsResultText(m_result); }

std::string CBusyDlg::CurrentAddress() const { return m_updater.Client().GetCurrentAddress(); }

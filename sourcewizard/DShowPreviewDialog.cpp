/*
 * Runs a live preview as a chain of single timer ticks: StartPreview builds the capture graph and
 * the picture buffer, and each OnTimer call fetches one frame, scales it, shows it and sets the
 * timer again. StopPreview undoes all of this and is called before the page is left by its
 * buttons, on reset and in the destructor. The format comes from the sheet's work area, which is
 * also copied into the current source's record. When starting or fetching fails, the Yes and No
 * buttons give way to Configure and the dialog list.
 */
#include "sourcewizard/DShowPreviewDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "mediasource/CaptureDeviceText.h"
#include "mediasource/PrivateStruct.h"
#include "mediasource/dialogs/SettingsDialogs.h"
#include "platform/imaging/Resize.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StringTable.h"
#include "sourcewizard/ConnectionPage.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/MgrPropSheet.h"
#include "sourcewizard/PreviewGeometry.h"

namespace {

constexpr int kPicture = 1230;
constexpr int kText = 1231;
constexpr int kConfigure = 1232;
constexpr int kYes = 1233;
constexpr int kNo = 1234;
constexpr int kContinue = 1235;
constexpr int kDialogList = 1241;
constexpr platform::UINT_PTR kPreviewTimer = 30874;
// Counted from the end of one frame's handling to the next tick, so the rate stays at or below
// about 30 frames a second.
constexpr platform::UINT kPreviewMs = 33;
constexpr platform::UINT kQuestion = 6270;

}  // namespace

CDShowPreviewDialog::CDShowPreviewDialog() : PropertyPage(IDD_DSHOW_TEST) {
  Map(this)
      .Notify(kYes, platform::BN_CLICKED, &CDShowPreviewDialog::OnYes)
      .Notify(kNo, platform::BN_CLICKED, &CDShowPreviewDialog::OnNo)
      .Notify(kConfigure, platform::BN_CLICKED, &CDShowPreviewDialog::OnConfigure)
      .Notify(kContinue, platform::BN_CLICKED, &CDShowPreviewDialog::OnContinue)
      .Timer(&CDShowPreviewDialog::OnTimer);
  InstallSettingsDialogs();
}

CDShowPreviewDialog::~CDShowPreviewDialog() { StopPreview(); }

std::string CDShowPreviewDialog::DeviceName() {
  const MediaSourceRecord* current = g_pSheet->Tree().Current();
  return current ? DirectShowNameFromText(current->CaptureDevice.View()).value_or("") : std::string();
}

platform::BOOL CDShowPreviewDialog::OnSetActive() {
  CMgrPropSheet& sheet = *g_pSheet;
  g_pSheet->SetTestPageButtons();
  // Comes before DeviceName and StartPreview, which both read the tree's current source.
  g_pSheet->CreateSingleSourceIfNeeded(sheet.Catalogue().GetDShowCount() > 0);
  sheet.SetConfiguringTitle(sheet.CurrentDeviceEntry());
  if (QWidget* finish = sheet.GetDlgItem(platform::ID_WIZFINISH)) platform::SetWindowText(finish, platform::LoadString(119));
  ListSettingsDialogs(m_capture, DeviceName(), GetDlgItemAs<QComboBox>(kDialogList));
  sheet.RestoreLayout(*this);
  sheet.FitPage(*this, {kPicture, 1229, kText, kConfigure, kYes, kNo, kContinue, kDialogList});
  platform::ShowWindow(GetDlgItem(kContinue), platform::SW_HIDE);
  if (StartPreview()) {
    SetDlgItemText(kText, platform::LoadString(kQuestion));
    m_timer = SetTimer(kPreviewTimer, kPreviewMs);
  } else {
    ShowFailure();
  }
  return TRUE;
}

bool CDShowPreviewDialog::StartPreview() {
  // The controls are set for success first; when this method returns false, OnSetActive calls
  // ShowFailure to swap them.
  for (int id : {kYes, kNo}) platform::ShowWindow(GetDlgItem(id), platform::SW_SHOW);
  for (int id : {kConfigure, kDialogList}) platform::ShowWindow(GetDlgItem(id), platform::SW_HIDE);
  MediaSourceRecord* current = g_pSheet->Tree().Current();
  if (!current) return false;
  const std::string name = DeviceName();
  std::unique_ptr<platform::VideoDevice> filter = m_capture.FindCaptureFilter(name);
  if (!filter) return false;
  PrivateStructBytes& work = g_pSheet->WorkArea();
  NormalizePrivateStruct(&work, kDShowPrivate.type, kDShowPrivate.subtype);
  // The record receives the normalized bytes before the graph is built, so it holds the format
  // under test even when the start fails.
  current->PrivateStruct = work;
  const PrivateStructFields format = PrivateStructFields::Decode(work);
  // The steps run in this order and stop at the first negative result. StopPreview then releases
  // whatever was already set up, for example a built graph that would not run.
  if (m_capture.BuildGraph(std::move(filter), static_cast<platform::LONG>(format.width), static_cast<platform::LONG>(format.height),
                           static_cast<std::int64_t>(format.avgTimePerFrame), name) < 0 ||
      m_capture.Run() < 0 || m_capture.AllocBuffer(1) < 0) {
    StopPreview();
    return false;
  }
  auto* picture = GetDlgItemAs<QLabel>(kPicture);
  if (!picture) return false;
  const QRect area = picture->geometry();
  m_pictureRect = Largest43Rect(area);
  // The control itself is resized to the picture, so the scaled image fills it exactly.
  picture->setGeometry(m_pictureRect);
  m_rowBytes = PaddedRowBytes24(m_pictureRect.width());
  // The size uses the row length in bytes, not the width: rows of 960 bytes and a height of 240
  // need 230,400 bytes. The picture starts out white.
  m_picture.assign(static_cast<std::size_t>(m_rowBytes) * static_cast<std::size_t>(m_pictureRect.height()), 0xFF);
  m_framesShown = 0;
  return true;
}

// Can be called at any stage and repeatedly, because timer, graph and buffer are each checked
// before being released. A running graph is stopped before its release.
void CDShowPreviewDialog::StopPreview() {
  if (m_timer) KillTimer(kPreviewTimer);
  m_timer = 0;
  if (m_capture.IsBuilt()) {
    if (m_capture.IsRunning()) m_capture.Stop();
    m_capture.ReleaseGraph();
  }
  if (m_capture.BufferMode() != -1) m_capture.FreeBuffer();
  // OnTimer takes an empty picture buffer as a failure, so a late tick does not draw into freed
  // memory.
  m_picture.clear();
}

void CDShowPreviewDialog::ShowFailure() {
  for (int id : {kYes, kNo}) platform::ShowWindow(GetDlgItem(id), platform::SW_HIDE);
  for (int id : {kConfigure, kDialogList}) platform::ShowWindow(GetDlgItem(id), platform::SW_SHOW);
}

void CDShowPreviewDialog::OnTimer(platform::UINT_PTR id) {
  if (id != kPreviewTimer) return;
  // A tick that arrives while a frame is still being handled is answered with a beep and dropped.
  if (m_busy) {
    QApplication::beep();
    return;
  }
  // The timer is set again only after a frame was shown, so slow frames do not pile up ticks.
  // After a failure it stays off and PreviewRunning gives false.
  KillTimer(kPreviewTimer);
  m_timer = 0;
  m_busy = true;
  const platform::BYTE* frame = nullptr;
  platform::DWORD length = 0;
  const platform::HRESULT hr = m_capture.GetFrame(&frame, &length);
  // A frame shorter than the image size would make Resize read past its end.
  if (hr < 0 || !frame || length < m_capture.GetImageSize() || m_picture.empty()) {
    ShowFailure();
    m_busy = false;
    return;
  }
  // Source and target each carry their own row length, since the captured rows and the picture's
  // rows may be padded differently.
  const platform::ConstImageView source(frame, m_capture.GetWidth(), m_capture.GetHeight(), 3,
                                        static_cast<int>(m_capture.GetBytesPerLine()));
  const platform::ImageView target(m_picture.data(), m_pictureRect.width(), m_pictureRect.height(), 3, m_rowBytes);
  platform::Resize(source, target, platform::Interpolation::Cubic);
  // QImage only refers to m_picture; the pixmap made from it holds its own copy, so the buffer can
  // be reused for the next frame.
  const QImage image(m_picture.data(), m_pictureRect.width(), m_pictureRect.height(), m_rowBytes, QImage::Format_RGB888);
  if (auto* picture = GetDlgItemAs<QLabel>(kPicture)) picture->setPixmap(QPixmap::fromImage(image));
  ++m_framesShown;
  m_busy = false;
  m_timer = SetTimer(kPreviewTimer, kPreviewMs);
}

void CDShowPreviewDialog::OnYes() {
  StopPreview();
  g_pSheet->TestPassed(*this, {kText, kYes, kNo, kConfigure, kDialogList, kContinue});
}

void CDShowPreviewDialog::OnNo() {
  // The graph is released before the settings page opens, as that page works on the same device
  // through its own capture object. Returning here starts a new preview through OnSetActive.
  StopPreview();
  g_pSheet->ShowPage(IDD_DSHOW_SETTINGS);
}

void CDShowPreviewDialog::OnConfigure() {
  PrivateStructBytes& work = g_pSheet->WorkArea();
  const PrivateStructFields format = PrivateStructFields::Decode(work);
  SettingsDialogResult result;
  ShowSettingsDialogByName(m_capture, DeviceName(), GetDlgItemAs<QComboBox>(kDialogList), Widget(),
                           static_cast<platform::LONG>(format.width), static_cast<platform::LONG>(format.height),
                           static_cast<std::int64_t>(format.avgTimePerFrame), &result);
  // Leaving here keeps both the work area and the record unchanged.
  if (!result.formatRead) return;
  PrivateStructFields changed = format;
  changed.width = result.width;
  changed.height = result.height;
  changed.avgTimePerFrame = result.AvgTimePerFrame;
  changed.EncodeInto(work);
  // The record is updated along with the work area, so the two agree. The preview is not restarted
  // here; the next StartPreview decodes the new format.
  if (MediaSourceRecord* current = g_pSheet->Tree().Current()) current->PrivateStruct = work;
}

void CDShowPreviewDialog::OnContinue() {
  StopPreview();
  g_pSheet->ContinueWithNextDevice();
}

platform::LRESULT CDShowPreviewDialog::OnWizardBack() {
  StopPreview();
  return g_pSheet->TestPageBack(true);
}

platform::BOOL CDShowPreviewDialog::OnQueryCancel() {
  // Must be read before the timer is cleared, because PreviewRunning looks at m_timer. The graph
  // stays up during the question, and the callback sets the timer again only if the preview had
  // been running.
  const bool wasRunning = PreviewRunning();
  if (m_timer) KillTimer(kPreviewTimer);
  m_timer = 0;
  return g_pSheet->QueryCancel(this, g_pSheet->CurrentHasChanges(), [this, wasRunning] {
    if (wasRunning) m_timer = SetTimer(kPreviewTimer, kPreviewMs);
  });
}

platform::BOOL CDShowPreviewDialog::OnWizardFinish() {
  StopPreview();
  return TRUE;
}

void CDShowPreviewDialog::OnReset() { StopPreview(); }

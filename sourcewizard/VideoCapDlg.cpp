/*
 * Shows a driver's live picture through two timers that take turns. The grab timer saves a frame
 * to a file and starts the load timer, which reads the file back, shows it and starts the grab
 * timer again. m_busy marks a frame that is saved but not yet loaded, and m_timer a running test.
 * Start builds a new capture window; Stop ends both timers and drops it, which the page's exits do
 * before moving on, while OnYes only disconnects. OpenDriverSourceDialog works apart from this,
 * with a capture window of its own.
 */
#include "sourcewizard/VideoCapDlg.h"

#include <cstdio>

#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include "platform/kernel/RuntimeDir.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/StringTable.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/MgrPropSheet.h"
#include "sourcewizard/PreviewGeometry.h"

namespace {

using platform::LoadString;

constexpr int kPicture = 1210;
constexpr int kText = 1226;
constexpr int kConfigure = 1225;
constexpr int kYes = 1223;
constexpr int kNo = 1224;
constexpr int kContinue = 1227;
constexpr platform::UINT_PTR kGrabTimer = 13398;
constexpr platform::UINT_PTR kLoadTimer = 13399;
// Each timer is started by the other's handler, so the delays add up: 33 + 167 = 200 ms for one
// frame, besides the work itself.
constexpr platform::UINT kGrabMs = 33;
constexpr platform::UINT kLoadDelayMs = 167;

// Empty when the tree has no current source.
std::string DeviceText() {
  const MediaSourceRecord* current = g_pSheet->Tree().Current();
  return current ? current->CaptureDevice.Str() : std::string();
}

}  // namespace

// Every failure shows its own message, with the device's name set between two string-table texts.
// `opened` may be null; otherwise it is cleared first, so it is valid on every return.
bool OpenDriverSourceDialog(platform::Wnd* page, QWidget* parent, const SourceDialogTexts& t, bool* opened) {
  if (opened) *opened = false;
  const std::string device = g_pSheet->CurrentDeviceEntry();
  CVfwCaptureWnd window;
  if (window.Create(parent) != kVfwNoError) {
    platform::MessageBox(page, LoadString(t.noWindow), LoadString(t.noWindowCaption), platform::MB_OK | platform::MB_ICONSTOP);
    return false;
  }
  window.SetDriver(g_pSheet->Tree().EnumVfwDrivers(DeviceText()));
  // An index outside 0-8 from the driver lookup ends here too, since Connect refuses it.
  if (window.Connect() != kVfwNoError) {
    platform::MessageBox(page, LoadString(t.noConnect) + device + LoadString(t.noConnectEnd), LoadString(t.failCaption),
                         platform::MB_OK | platform::MB_ICONSTOP);
    return false;
  }
  bool hasDialog = false;
  if (!window.Driver()->Capabilities(&hasDialog)) {
    platform::MessageBox(page, LoadString(t.noCaps) + device + LoadString(t.noCapsEnd), LoadString(t.failCaption),
                         platform::MB_OK | platform::MB_ICONSTOP);
    window.Disconnect();
    return false;
  }
  // A driver without a dialog still counts as success, because its capabilities were read; only
  // `opened` tells the two cases apart.
  if (hasDialog) {
    window.Driver()->ShowSourceDialog(parent);
    if (opened) *opened = true;
  } else {
    platform::MessageBox(page, LoadString(t.noDialog) + device + LoadString(t.noDialogEnd), LoadString(t.noDialogCaption),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
  }
  window.Disconnect();
  return true;
}

CVideoCapDlg::CVideoCapDlg() : PropertyPage(IDD_VFW_TEST) {
  Map(this)
      .Notify(kYes, platform::BN_CLICKED, &CVideoCapDlg::OnYes)
      .Notify(kNo, platform::BN_CLICKED, &CVideoCapDlg::OnNo)
      .Notify(kConfigure, platform::BN_CLICKED, &CVideoCapDlg::OnConfigure)
      .Notify(kContinue, platform::BN_CLICKED, &CVideoCapDlg::OnContinue)
      .Timer(&CVideoCapDlg::OnTimer);
}

// The file may never have been written; remove then merely fails, and its result is ignored.
CVideoCapDlg::~CVideoCapDlg() { std::remove(FrameFilePath().c_str()); }

std::string CVideoCapDlg::FrameFilePath() { return platform::RuntimeDir() + "/" + LoadString(120); }

platform::BOOL CVideoCapDlg::OnSetActive() {
  CMgrPropSheet& sheet = *g_pSheet;
  g_pSheet->SetTestPageButtons();
  // Dropped before Start calls ShowPicture, so a frame from an earlier visit does not appear under
  // the new device.
  m_picture = QImage();
  // Must come before Start, which looks up the driver by the tree's current source.
  g_pSheet->CreateSingleSourceIfNeeded(sheet.Catalogue().GetVfwCount() > 0);
  sheet.SetConfiguringTitle(sheet.CurrentDeviceEntry());
  if (QWidget* finish = sheet.GetDlgItem(platform::ID_WIZFINISH)) platform::SetWindowText(finish, LoadString(119));
  sheet.RestoreLayout(*this);
  sheet.FitPage(*this, {kPicture, 1203, kText, kConfigure, kYes, kNo, kContinue});
  platform::ShowWindow(GetDlgItem(kContinue), platform::SW_HIDE);
  Start();
  return TRUE;
}

// Begins with Stop, so entering the page again cannot leave an old timer or capture window behind.
// The buttons are then reset, since an earlier Fail may have hidden Yes and No.
void CVideoCapDlg::Start() {
  Stop();
  m_wrapper = std::make_unique<CVfwCaptureWnd>();
  platform::ShowWindow(GetDlgItem(kYes), platform::SW_SHOW);
  platform::ShowWindow(GetDlgItem(kNo), platform::SW_SHOW);
  platform::ShowWindow(GetDlgItem(kConfigure), platform::SW_HIDE);
  m_wrapper->Create(GetDlgItem(kPicture));
  m_wrapper->SetDriver(g_pSheet->Tree().EnumVfwDrivers(DeviceText()));
  // The result of Create needs no check of its own: without a picture control Connect returns 502,
  // and Fail shows that text.
  if (m_wrapper->Connect() == kVfwNoError) {
    SetDlgItemText(kText, LoadString(6270));
    m_timer = SetTimer(kGrabTimer, kGrabMs) != 0;
  } else {
    Fail(m_wrapper->ErrorText(), false);
  }
  ShowPicture();
}

// Can be called at any time, also twice or before the first Start: the capture window is touched
// only if there is one.
void CVideoCapDlg::Stop() {
  KillTimer(kGrabTimer);
  KillTimer(kLoadTimer);
  m_timer = false;
  m_busy = false;
  if (m_wrapper) m_wrapper->Disconnect();
  m_wrapper.reset();
}

// Yes goes away, and exactly one of the other two remains: No, which leads to the setup page, or
// Configure, which opens the driver's dialog.
void CVideoCapDlg::Fail(const std::string& text, bool offerNo) {
  SetDlgItemText(kText, text);
  platform::ShowWindow(GetDlgItem(kYes), platform::SW_HIDE);
  platform::ShowWindow(GetDlgItem(kNo), offerNo ? platform::SW_SHOW : platform::SW_HIDE);
  platform::ShowWindow(GetDlgItem(kConfigure), offerNo ? platform::SW_HIDE : platform::SW_SHOW);
}

void CVideoCapDlg::OnTimer(platform::UINT_PTR id) {
  if (id == kGrabTimer) {
    // A grab tick can meet a frame still waiting to be loaded, for instance when OnQueryCancel has
    // restarted the timer. It is skipped with a beep, and the timer stays on to try again.
    if (m_busy) {
      QApplication::beep();
      return;
    }
    // Makes the tick a single shot; the load branch starts the timer again once the frame is done.
    KillTimer(kGrabTimer);
    if (!m_wrapper) return;
    m_busy = true;
    if (m_wrapper->Grab() != kVfwNoError) {
      Fail(m_wrapper->ErrorText(), false);
      m_busy = m_timer = false;
      return;
    }
    // A failed grab or save ends the test, since neither timer is started again. Only a failed
    // save offers No.
    if (m_wrapper->SaveDib(FrameFilePath()) != kVfwNoError) {
      Fail(m_wrapper->ErrorText() + LoadString(2600), true);
      m_busy = m_timer = false;
      return;
    }
    // The driver writes the file on its own time: read it back a little later.
    SetTimer(kLoadTimer, kLoadDelayMs);
    return;
  }
  if (id != kLoadTimer) return;
  KillTimer(kLoadTimer);
  if (!m_wrapper) return;
  QImage picture;
  // Unlike a failed grab or save, a failed load does not stop the cycle: the previous picture is
  // kept and the next grab is scheduled below.
  if (m_wrapper->LoadBitmap(FrameFilePath(), &picture) == kVfwNoError) {
    m_picture = std::move(picture);
    ShowPicture();
  } else {
    Fail(m_wrapper->ErrorText(), false);
  }
  m_busy = false;
  SetTimer(kGrabTimer, kGrabMs);
}

void CVideoCapDlg::ShowPicture() {
  auto* frame = GetDlgItemAs<QLabel>(kPicture);
  if (!frame) return;
  // The frame is drawn around a picture only.
  frame->setFrameShape(m_picture.isNull() ? QFrame::NoFrame : QFrame::Panel);
  if (m_picture.isNull()) {
    frame->setPixmap(QPixmap());
    return;
  }
  // Scaled to fit the frame both ways, or at its own size when smaller.
  const QRect target = FitPicture(frame->contentsRect(), m_picture.size());
  // The target already has the picture's shape, so ignoring the aspect ratio here does not distort
  // it.
  frame->setPixmap(QPixmap::fromImage(m_picture.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
}

// Disconnects the driver but keeps the capture window object until the next Stop; m_picture also
// stays.
void CVideoCapDlg::OnYes() {
  KillTimer(kGrabTimer);
  KillTimer(kLoadTimer);
  m_timer = false;
  if (m_wrapper) m_wrapper->Disconnect();
  g_pSheet->TestPassed(*this, {kText, kYes, kNo, kConfigure, 0, kContinue});
}

void CVideoCapDlg::OnNo() {
  Stop();
  g_pSheet->ShowPage(IDD_VFW_SETUP);
}

void CVideoCapDlg::OnConfigure() {
  // Releases the driver first, because the call below connects a second capture window to the same
  // one. The test is not restarted afterwards.
  Stop();
  // Values follow the field order of SourceDialogTexts. Unreadable capabilities and a missing
  // dialog share texts 6160 and 6170 here and differ by caption, 4050 against 6250.
  const SourceDialogTexts texts{6240, 4050, 6070, 6080, 4050, 6160, 6170, 6160, 6170, 6250};
  OpenDriverSourceDialog(this, GetDlgItem(kText), texts, nullptr);
}

void CVideoCapDlg::OnContinue() {
  Stop();
  g_pSheet->ContinueWithNextDevice();
}

platform::LRESULT CVideoCapDlg::OnWizardBack() {
  Stop();
  return g_pSheet->TestPageBack(false);
}

platform::BOOL CVideoCapDlg::OnQueryCancel() {
  // Remembered so that the callback restarts grabbing only if a test was on; after a failure the
  // timer stays off. A pending load timer is not stopped.
  const bool wasRunning = m_timer;
  KillTimer(kGrabTimer);
  return g_pSheet->QueryCancel(this, g_pSheet->CurrentHasChanges(), [this, wasRunning] {
    if (wasRunning) SetTimer(kGrabTimer, kGrabMs);
  });
}

platform::BOOL CVideoCapDlg::OnWizardFinish() {
  Stop();
  return TRUE;
}

void CVideoCapDlg::OnReset() { Stop(); }

#pragma once
// CVideoCapDlg: the Video for Windows test page (204): live frames of the driver, grabbed to a
// frame file and read back about five times a second, and the question "Is video being
// displayed correctly?". Linux has no such drivers, so the page shows the connect failure and
// offers Configure (whose dialog finds no driver either).
//
// The frame file lies in the user's private runtime folder, never in the working folder; the
// wait between saving a frame and reading it back is a timer, not a sleep of the window's
// thread.

#include <memory>
#include <string>

#include <QImage>

#include "platform/ui/PropertyPage.h"
#include "sourcewizard/VfwCaptureWnd.h"

class CVideoCapDlg : public platform::PropertyPage {
 public:
  CVideoCapDlg();
  ~CVideoCapDlg() override;

  // The frame file of the test.
  static std::string FrameFilePath();
  const QImage& Picture() const { return m_picture; }
  bool TestRunning() const { return m_timer; }

  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardBack() override;
  platform::BOOL OnQueryCancel() override;
  platform::BOOL OnWizardFinish() override;
  void OnReset() override;

 private:
  void OnTimer(platform::UINT_PTR id);
  void Start();
  void Stop();
  void Fail(const std::string& text, bool offerNo);
  void ShowPicture();
  void OnYes();
  void OnNo();
  void OnConfigure();
  void OnContinue();

  std::unique_ptr<CVfwCaptureWnd> m_wrapper;
  QImage m_picture;
  bool m_timer = false;
  bool m_busy = false;
};

// The driver's source dialog through a temporary capture window, with the messages of the
// page that asks (Configure on the test page, Video Source Setup on the setup page). True when
// the capabilities could be read.
struct SourceDialogTexts {
  platform::UINT noWindow, noWindowCaption;
  platform::UINT noConnect, noConnectEnd, failCaption;
  platform::UINT noCaps, noCapsEnd;
  platform::UINT noDialog, noDialogEnd, noDialogCaption;
};
bool OpenDriverSourceDialog(platform::Wnd* page, QWidget* parent, const SourceDialogTexts& texts, bool* opened);

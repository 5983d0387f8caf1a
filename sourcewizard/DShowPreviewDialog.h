#pragma once
// CDShowPreviewDialog: the DirectShow test page (218), on Linux a V4L2 device (or a test
// device): the capture graph runs with the format of the media source's PrivateStruct, the
// live picture is scaled into the largest 4:3 area of the picture control, and the user
// answers "Is video being displayed correctly?". Yes confirms the device, No leads to the
// settings page, Configure opens the settings dialog chosen in the list.

#include <memory>
#include <vector>

#include <QRect>

#include "mediasource/DShowCapture.h"
#include "platform/ui/PropertyPage.h"

class CDShowPreviewDialog : public platform::PropertyPage {
 public:
  CDShowPreviewDialog();
  ~CDShowPreviewDialog() override;

  bool StartPreview();
  void StopPreview();
  bool PreviewRunning() const { return m_timer != 0; }
  int FramesShown() const { return m_framesShown; }
  const QRect& PictureRect() const { return m_pictureRect; }
  CDShowCapture& Capture() { return m_capture; }

  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardBack() override;
  platform::BOOL OnQueryCancel() override;
  platform::BOOL OnWizardFinish() override;
  void OnReset() override;

 private:
  void OnTimer(platform::UINT_PTR id);
  void OnYes();
  void OnNo();
  void OnConfigure();
  void OnContinue();
  void ShowFailure();
  std::string DeviceName();

  CDShowCapture m_capture;
  QRect m_pictureRect;
  int m_rowBytes = 0;
  std::vector<unsigned char> m_picture;
  platform::UINT_PTR m_timer = 0;
  bool m_busy = false;
  int m_framesShown = 0;
};

#pragma once
// CDShowConfigDialogs: the DirectShow settings page (222): the device's settings dialogs, one
// of which "Edit Settings" opens; a format chosen there is kept in the device page's work
// area, and Back returns to the preview, which starts again with it.

#include "mediasource/DShowCapture.h"
#include "platform/ui/PropertyPage.h"

class CDShowConfigDialogs : public platform::PropertyPage {
 public:
  CDShowConfigDialogs();

  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardNext() override;
  platform::BOOL OnQueryCancel() override;
  // "Edit Settings".
  void OnEditSettings();

 private:
  CDShowCapture m_capture;
};

#pragma once
// CMSrcDiagnosticPage2: the video source setup page (206): the advice to check the cable and
// the driver's input, and "Video Source Setup", which opens the driver's own source dialog and
// returns to the test page.

#include <string>

#include "platform/ui/PropertyPage.h"

class CMSrcDiagnosticPage2 : public platform::PropertyPage {
 public:
  CMSrcDiagnosticPage2();

  platform::BOOL OnInitDialog() override;
  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardNext() override;
  platform::BOOL OnQueryCancel() override;
  void OnVideoSourceSetup();

 private:
  std::string m_initialText;
};

#pragma once
// CAboutDlg: the detector's About box (template 118): the product name, "Version %s" and
// "Build : %s %s" with the date and time the program was built. GUI thread.

#include "platform/ui/Dialog.h"

class CAboutDlg : public platform::Dialog {
 public:
  explicit CAboutDlg(platform::Wnd* parent) : Dialog(118, parent) {}

 protected:
  platform::BOOL OnInitDialog() override;
};

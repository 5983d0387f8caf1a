#pragma once
// "About Quorvex Web Server" (template 100): the program's icon, its name, and text 1019 with
// a description, the product's "Version" value and the build date and time. Shown modal.

#include <string>

#include "platform/ui/Dialog.h"

class CServerAboutDlg : public platform::Dialog {
 public:
  CServerAboutDlg();

  // Text 1019 for a version value.
  static std::string AboutText(const std::string& version);

 protected:
  platform::BOOL OnInitDialog() override;
};

#pragma once
// CExtPropPage: the base of the profile setup dialog's pages. Its controls show the tool tip of
// the string with their id, and F1 or context help asks the main program for the setup's help
// page (WM_TAMREL_HELP topic 17). GUI thread.

#include "platform/ui/PropertyPage.h"

struct ProfileSetupValues;

// Posts WM_TAMREL_HELP (topic, 0) to the main program's window known to the server link.
void PostDetectorHelp(int topic);

inline constexpr int kHelpProfileSetup = 17;

class CExtPropPage : public platform::PropertyPage {
 public:
  CExtPropPage(platform::UINT templateId, ProfileSetupValues& values);

  // Off while the sheet makes its pages: leaving a page then checks nothing.
  void SetChecking(bool checking) { m_checking = checking; }
  // The sheet's Help button.
  void OnHelp() override { PostDetectorHelp(kHelpProfileSetup); }

 protected:
  platform::BOOL OnInitDialog() override;
  // Shows a check's message (caption "Profile Settings", information icon) and gives the focus
  // back to the field.
  void Complain(const std::string& text, int focusId);

  ProfileSetupValues& m_values;
  bool m_checking = true;

 private:
  platform::LRESULT OnHelp(platform::WPARAM, platform::LPARAM);
};

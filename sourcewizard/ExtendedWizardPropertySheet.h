#pragma once
// CExtendedWizardPropertySheet: a wizard whose pages also show, hide, enable and disable single
// buttons (Cancel, Apply, Back, Next, Finish). Each request is recorded per button and applied
// at once; the wizard-button flags (SetWizardButtons) choose which of Back, Next and Finish are
// enabled and which of Next and Finish shows, and the recorded requests are applied again over
// them, so a page's "Next hidden" outlasts a later flag change. GUI thread.

#include <array>

#include "platform/ui/PropertySheet.h"

class CExtendedWizardPropertySheet : public platform::PropertySheet {
 public:
  explicit CExtendedWizardPropertySheet(const std::string& caption);

  // False for an id that is none of the five buttons; otherwise whether the button now has the
  // state (false before the window exists: the request is kept and applied when it does).
  bool EnableButton(int id, bool on);
  bool ShowButton(int id, int showCommand);
  // PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH, then the recorded requests again.
  void SetWizardButtons(platform::DWORD flags);
  // Applies every recorded request.
  void RefreshButtons();
  // True when the button exists and shows / is enabled.
  bool IsButtonVisible(int id) const;
  bool IsButtonEnabled(int id) const;

 private:
  struct ButtonRecord {
    int id;
    int index;
    bool enableRequested = false;
    bool enable = true;
    bool showRequested = false;
    int showCommand = 0;
  };
  ButtonRecord* Record(int id);
  void Apply(const ButtonRecord& record);

  std::array<ButtonRecord, 5> m_records;
};

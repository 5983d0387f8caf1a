#pragma once
// CMX8AdvancedDlg: the MX-8 page (219): what is plugged into each of the MX-8's four RJ45
// ports, for an MX-8 in advanced form. Cancel is refused here.

#include <array>

#include "platform/ui/PropertyPage.h"

class CMX8AdvancedDlg : public platform::PropertyPage {
 public:
  CMX8AdvancedDlg();

  // The kind of ports 1 to 4 (Mx8PortKind); -1 before the page's window exists.
  std::array<int, 4> Kinds() const { return m_kinds; }
  void SetKind(int port, int kind);

  platform::BOOL OnInitDialog() override;
  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardNext() override;
  platform::LRESULT OnWizardBack() override;
  platform::BOOL OnQueryCancel() override { return FALSE; }

 private:
  void OnChange();
  void UpdateButtons();

  std::array<int, 4> m_kinds{-1, -1, -1, -1};
};

#pragma once
// CMSrcWizardPage1: the connection page (141): how video reaches the chosen device, directly
// or through one of the switcher models.
//   list position 0 single video source, 1 MXT-81, 2 MXT-85, 3 MX-8, 4 MX-4, 5 MX-8 (Advanced,
//   FullWizardAdvanced only); while a switcher chain is active the first entry is out of the
//   list and the position counts from 1.
// The connection index 5 (set by the minimal group) stands for screen capture.

#include <string>

#include "platform/ui/PropertyPage.h"

class CMSrcWizardPage1 : public platform::PropertyPage {
 public:
  CMSrcWizardPage1();

  // ConnectionType from the connection index: 0 -> 4, 1..4 -> 0..3, any other index as it is.
  int GetConnectionType() const;
  bool Mx8Advanced() const { return m_advancedFlag == 8; }
  void SetConnectionIndex(int index) { m_connectionIndex = index; }
  int ConnectionIndex() const { return m_connectionIndex; }
  // Takes the first entry out of the list (a chain begins) and gives its text.
  std::string TakeFirstEntry();
  // Puts an entry taken out back at the top (a chain ends); nothing for an empty text.
  void PutBackEntry(const std::string& entry);
  // Picks a list position as the user would.
  void Select(int position);

  platform::BOOL OnInitDialog() override;
  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardNext() override;
  platform::LRESULT OnWizardBack() override;
  platform::BOOL OnQueryCancel() override;

 private:
  void OnSelChange();
  void UpdateButtons();

  int m_listIndex = -1;
  int m_connectionIndex = -1;
  unsigned short m_advancedFlag = 0;
};

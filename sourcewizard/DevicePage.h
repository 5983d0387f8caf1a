#pragma once
// CMSrcWizardPage3: the device page (143), the wizard's first: the capture devices of the
// catalogue, of which the user picks the one to configure next. A device whose test passed
// leaves the list, so each is configured once per run.

#include <string>

#include "platform/ui/PropertyPage.h"

class CMSrcWizardPage3 : public platform::PropertyPage {
 public:
  CMSrcWizardPage3();

  int SelectedIndex() const { return m_selected; }
  bool HasSelection() const { return m_selected >= 0; }
  const std::string& SelectedText() const { return m_selectedText; }
  int EntryCount() const;
  // Deletes the selected entry, clears the selection and updates the buttons.
  void RemoveSelectedDevice();
  // Selects an entry by its position (tests and the one-device case).
  void Select(int index);

  platform::BOOL OnInitDialog() override;
  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardNext() override;
  platform::BOOL OnWizardFinish() override;
  platform::BOOL OnQueryCancel() override;

 private:
  void OnSelChange();
  void UpdateButtons();
  void ClearSelection();

  int m_selected = -1;
  std::string m_selectedText;
};

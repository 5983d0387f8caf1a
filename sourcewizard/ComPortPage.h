#pragma once
// CMSrcWizardPage2: the COM port page (142): the port the switcher is attached to. Its Next
// makes the media source with the switcher and its four inputs (or adds the switcher to the
// current one while a chain is active).

#include <string>

#include "platform/ui/PropertyPage.h"

class CMSrcWizardPage2 : public platform::PropertyPage {
 public:
  CMSrcWizardPage2();

  const std::string& SelectedPort() const { return m_port; }
  int PortsOffered() const { return m_offered; }
  void SetPortsOffered(int count) { m_offered = count; }
  // Deletes the selected port from the list (its switcher passed), one port less offered.
  void RemoveSelectedPort();
  // Deletes a named port (a chain took it) or adds one back (the chain ended).
  void RemovePort(const std::string& port);
  void AddPort(const std::string& port);
  int ListedPorts() const;
  void Select(int position);

  platform::BOOL OnInitDialog() override;
  platform::BOOL OnSetActive() override;
  platform::LRESULT OnWizardNext() override;
  platform::BOOL OnQueryCancel() override;

 private:
  void OnSelChange();
  void UpdateButtons();

  std::string m_port;
  int m_offered = 0;
};

/*
 * Keeps the last show and enable request for five wizard buttons and lays them over the state the
 * base sheet gives those buttons. EnableButton and ShowButton store the request before applying
 * it, so one made before the button exists is not lost. SetWizardButtons lets the base class act
 * on its flags first and then replays the records, so the requests win.
 */
#include "sourcewizard/ExtendedWizardPropertySheet.h"

#include <QWidget>

CExtendedWizardPropertySheet::CExtendedWizardPropertySheet(const std::string& caption)
    : PropertySheet(caption),
      m_records{{{platform::IDCANCEL, 0}, {platform::ID_APPLY_NOW, 1}, {platform::ID_WIZBACK, 2},
                 {platform::ID_WIZNEXT, 3}, {platform::ID_WIZFINISH, 4}}} {}

CExtendedWizardPropertySheet::ButtonRecord* CExtendedWizardPropertySheet::Record(int id) {
  for (ButtonRecord& record : m_records) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

void CExtendedWizardPropertySheet::Apply(const ButtonRecord& record) {
  QWidget* button = GetDlgItem(record.id);
  if (!button) return;
  // An aspect nobody has requested is left as the base sheet set it.
  if (record.enableRequested) button->setEnabled(record.enable);
  if (record.showRequested) button->setVisible(record.showCommand != platform::SW_HIDE);
}

bool CExtendedWizardPropertySheet::EnableButton(int id, bool on) {
  ButtonRecord* record = Record(id);
  if (!record) return false;
  record->enableRequested = true;
  record->enable = on;
  Apply(*record);
  return GetDlgItem(id) && IsButtonEnabled(id) == on;
}

bool CExtendedWizardPropertySheet::ShowButton(int id, int showCommand) {
  ButtonRecord* record = Record(id);
  if (!record) return false;
  record->showRequested = true;
  record->showCommand = showCommand;
  Apply(*record);
  return GetDlgItem(id) && IsButtonVisible(id) == (showCommand != platform::SW_HIDE);
}

void CExtendedWizardPropertySheet::SetWizardButtons(platform::DWORD flags) {
  PropertySheet::SetWizardButtons(flags);
  RefreshButtons();
}

void CExtendedWizardPropertySheet::RefreshButtons() {
  for (const ButtonRecord& record : m_records) Apply(record);
}

bool CExtendedWizardPropertySheet::IsButtonVisible(int id) const {
  const QWidget* button = GetDlgItem(id);
  // isHidden reports only an explicit hide, so a button of a sheet not yet on screen can already
  // count as visible; isVisible would say false there.
  return button && !button->isHidden();
}

bool CExtendedWizardPropertySheet::IsButtonEnabled(int id) const {
  const QWidget* button = GetDlgItem(id);
  return button && button->isEnabled();
}

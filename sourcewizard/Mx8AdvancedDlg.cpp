/*
 * Records what is plugged into the four ports and offers Next only while at least one port is not
 * set to NONE. A change in a list reaches OnChange, which copies the list indexes into m_kinds;
 * the sheet's Choice picks them up through Kinds.
 */
#include "sourcewizard/Mx8AdvancedDlg.h"

#include <QComboBox>

#include "platform/ui/StringTable.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/MgrPropSheet.h"

namespace {

// Ports 1 to 4.
constexpr int kPortLists[4] = {1236, 1238, 1239, 1237};
// The position is the kind's value, because a list index is stored as the kind and compared with
// kPortNone. The order must therefore match Mx8PortKind.
constexpr const char* kKindNames[kMx8PortKinds] = {
    "Black and White Quorvex Camera", "Color Quorvex Camera", "Quorvex Dual Lens Camera",
    "RJ45 to RCA left  channel (or black  connector)", "RJ45 to RCA right channel (or yellow connector)",
    "RJ45 to RCA both channels", "NONE"};

}  // namespace

CMX8AdvancedDlg::CMX8AdvancedDlg() : PropertyPage(IDD_MX8) {
  for (int id : kPortLists) Map(this).Notify(id, platform::CBN_SELCHANGE, &CMX8AdvancedDlg::OnChange);
}

platform::BOOL CMX8AdvancedDlg::OnInitDialog() {
  for (int id : kPortLists) {
    auto* combo = GetDlgItemAs<QComboBox>(id);
    if (!combo) continue;
    for (const char* name : kKindNames) combo->addItem(QString::fromUtf8(name));
    combo->setCurrentIndex(kPortColorCamera);
  }
  // Fills m_kinds with the defaults, so Kinds is right before the user touches a list.
  OnChange();
  return TRUE;
}

void CMX8AdvancedDlg::SetKind(int port, int kind) {
  if (port < 1 || port > 4) return;
  // Ports count from 1 and the ids are not in rising order: port 3 uses kPortLists[2], which is
  // 1239.
  if (auto* combo = GetDlgItemAs<QComboBox>(kPortLists[port - 1])) combo->setCurrentIndex(kind);
  OnChange();
}

void CMX8AdvancedDlg::OnChange() {
  for (int i = 0; i < 4; ++i) {
    const auto* combo = GetDlgItemAs<QComboBox>(kPortLists[i]);
    m_kinds[static_cast<std::size_t>(i)] = combo ? combo->currentIndex() : -1;
  }
  // OnChange can also run through OnInitDialog or SetKind while another page is active, and that
  // page's buttons must not be changed.
  if (GetParentSheet() && GetParentSheet()->GetActivePage() == this) UpdateButtons();
}

void CMX8AdvancedDlg::UpdateButtons() {
  CMgrPropSheet& sheet = *g_pSheet;
  sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
  sheet.ShowButton(platform::IDCANCEL, platform::SW_HIDE);
  sheet.EnableButton(platform::ID_WIZBACK, true);
  sheet.ShowButton(platform::ID_WIZBACK, platform::SW_SHOW);
  bool any = false;
  for (int kind : m_kinds) any = any || kind != kPortNone;
  sheet.ShowButton(platform::ID_WIZNEXT, any ? platform::SW_SHOW : platform::SW_HIDE);
  sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
}

platform::BOOL CMX8AdvancedDlg::OnSetActive() {
  g_pSheet->SetConfiguringTitle(g_pSheet->DevicePage().SelectedText());
  // Has to precede FitPage, which relies on the full size measured here.
  g_pSheet->RestoreLayout(*this);
  g_pSheet->FitPage(*this, {1246, 1242, 1236, 1243, 1238, 1244, 1239, 1245, 1237});
  UpdateButtons();
  return TRUE;
}

platform::LRESULT CMX8AdvancedDlg::OnWizardNext() {
  // The hide from UpdateButtons is a recorded request that would follow the user to other pages,
  // so leaving in either direction lifts it.
  g_pSheet->ShowButton(platform::IDCANCEL, platform::SW_SHOW);
  return IDD_COMPORT;
}

platform::LRESULT CMX8AdvancedDlg::OnWizardBack() {
  g_pSheet->ShowButton(platform::IDCANCEL, platform::SW_SHOW);
  return IDD_CONNECTION;
}

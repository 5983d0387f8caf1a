/*
 * Lets the user pick the COM port of a switcher and then builds the media source from the answers
 * of this page and the earlier ones. The list's current row is copied into m_port, and that string
 * decides whether Next is shown and whether OnWizardNext goes on. The connection type, device
 * text, source list and buttons all belong to the sheet reached through g_pSheet, which must exist
 * before the page's handlers run. Ports leave and rejoin the list as switchers are chained, with a
 * separate count of those offered.
 */
#include "sourcewizard/ComPortPage.h"

#include <QListWidget>

#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "sourcewizard/ConnectionPage.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/MgrPropSheet.h"

namespace {

constexpr int kPortList = 1073;
constexpr platform::UINT kChoiceCaption = 4070;

// The first of the four input titles of each switcher model (MXT-81, MXT-85, MX-8, MX-4).
constexpr platform::UINT kTitleStrings[] = {2420, 2460, 2380, 2340};

}  // namespace

CMSrcWizardPage2::CMSrcWizardPage2() : PropertyPage(IDD_COMPORT) {
  Map(this).Notify(kPortList, platform::LBN_SELCHANGE, &CMSrcWizardPage2::OnSelChange);
}

platform::BOOL CMSrcWizardPage2::OnInitDialog() {
  if (auto* list = GetDlgItemAs<QListWidget>(kPortList)) {
    // Fills the list only; the count of offered ports is kept apart and is set through
    // SetPortsOffered.
    for (const std::string& port : g_pSheet->Tree().ComPorts()) list->addItem(QString::fromStdString(port));
  }
  return TRUE;
}

int CMSrcWizardPage2::ListedPorts() const {
  const auto* list = GetDlgItemAs<QListWidget>(kPortList);
  return list ? list->count() : 0;
}

void CMSrcWizardPage2::Select(int position) {
  if (auto* list = GetDlgItemAs<QListWidget>(kPortList)) list->setCurrentRow(position);
  OnSelChange();
}

void CMSrcWizardPage2::OnSelChange() {
  auto* list = GetDlgItemAs<QListWidget>(kPortList);
  const int row = list ? list->currentRow() : -1;
  m_port = row >= 0 ? list->item(row)->text().toStdString() : std::string();
  UpdateButtons();
}

void CMSrcWizardPage2::RemoveSelectedPort() {
  auto* list = GetDlgItemAs<QListWidget>(kPortList);
  // takeItem hands the item over to the caller, so it must be deleted here.
  if (list && list->currentRow() >= 0) delete list->takeItem(list->currentRow());
  if (m_offered > 0) --m_offered;
  // Qt may move the current row to a neighbour after a removal. Resetting it keeps the next port
  // from looking chosen while m_port is empty.
  if (list) list->setCurrentRow(-1);
  m_port.clear();
  // The buttons are shared by all pages of the sheet, so they are changed only while this page is
  // the one in front.
  if (GetParentSheet() && GetParentSheet()->GetActivePage() == this) UpdateButtons();
}

void CMSrcWizardPage2::RemovePort(const std::string& port) {
  auto* list = GetDlgItemAs<QListWidget>(kPortList);
  if (!list) return;
  const auto found = list->findItems(QString::fromStdString(port), Qt::MatchExactly);
  // A port that is not listed leaves the offered count as it was.
  if (found.isEmpty()) return;
  delete list->takeItem(list->row(found.front()));
  if (m_offered > 0) --m_offered;
}

void CMSrcWizardPage2::AddPort(const std::string& port) {
  if (auto* list = GetDlgItemAs<QListWidget>(kPortList)) list->addItem(QString::fromStdString(port));
  ++m_offered;
}

void CMSrcWizardPage2::UpdateButtons() {
  CMgrPropSheet& sheet = *g_pSheet;
  sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
  sheet.EnableButton(platform::ID_WIZBACK, true);
  sheet.ShowButton(platform::ID_WIZBACK, platform::SW_SHOW);
  // Next is hidden, not greyed, until a port is chosen.
  sheet.ShowButton(platform::ID_WIZNEXT, m_port.empty() ? platform::SW_HIDE : platform::SW_SHOW);
  sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
}

platform::BOOL CMSrcWizardPage2::OnSetActive() {
  g_pSheet->SetConfiguringTitle(g_pSheet->DevicePage().SelectedText());
  g_pSheet->RestoreLayout(*this);
  g_pSheet->FitPage(*this, {1074, 1072, 1073});
  if (auto* list = GetDlgItemAs<QListWidget>(kPortList)) {
    list->clearSelection();
    list->setCurrentRow(-1);
  }
  // Each visit starts without a choice. This must come before UpdateButtons, which would otherwise
  // show Next for the port of the last visit.
  m_port.clear();
  UpdateButtons();
  return TRUE;
}

platform::LRESULT CMSrcWizardPage2::OnWizardNext() {
  CMgrPropSheet& sheet = *g_pSheet;
  const int type = sheet.ConnectionPage().GetConnectionType();
  const auto warn = [this](platform::UINT text) {
    platform::MessageBox(this, platform::LoadString(text), platform::LoadString(kChoiceCaption),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
  };
  // This range check also guards the index into kTitleStrings below. The page id returned leads
  // back to the page where the answer is missing, while -1 stays here and 0 moves on.
  if (type < kConnectionMxt81 || type > kConnectionMx4) {
    warn(6130);
    return IDD_CONNECTION;
  }
  if (m_port.empty()) {
    warn(6190);
    return -1;
  }
  if (!sheet.DevicePage().HasSelection()) {
    warn(6020);
    return IDD_DEVICE;
  }
  std::vector<std::string> titles;
  // The four titles lie 10 apart: a first id of 2420 loads 2420, 2430, 2440 and 2450.
  for (platform::UINT id = kTitleStrings[type]; id < kTitleStrings[type] + 40; id += 10) titles.push_back(platform::LoadString(id));
  // An earlier attempt that was not chained is made anew.
  if (sheet.Tree().Current() && !sheet.Sources().ChainActive()) sheet.Sources().DeleteCurrent();
  sheet.CreateWizardSource(titles, sheet.Sources().ChainActive());
  return 0;
}

platform::BOOL CMSrcWizardPage2::OnQueryCancel() {
  return g_pSheet->QueryCancel(this, true, [this] {
    // Dropping the row and calling OnSelChange clears m_port as well, so the list, the stored port
    // and the Next button stay in step.
    if (auto* list = GetDlgItemAs<QListWidget>(kPortList)) list->setCurrentRow(-1);
    OnSelChange();
  });
}

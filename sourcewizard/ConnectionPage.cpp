/*
 * Turns the row picked in the connection list into a connection index and an advanced flag, from
 * which OnWizardNext works out the connection type and the page to show. Selection changes pass
 * through OnSelChange, which allows for the entry that is out of the list during a switcher chain
 * and then refreshes the sheet's buttons. A single source is created here on Next, while Back
 * takes the chain apart again: its current source, its ports and the list entry it removed.
 */
#include "sourcewizard/ConnectionPage.h"

#include <QListWidget>

#include "platform/ui/StringTable.h"
#include "sourcewizard/ComPortPage.h"
#include "sourcewizard/DevicePage.h"
#include "sourcewizard/MgrPropSheet.h"
#include "sourcewizard/VideoCapDlg.h"

namespace {

constexpr int kConnectionList = 1071;
// The order is the list order on which OnSelChange's arithmetic rests. 2650 stands at position 3,
// and the advanced entry reuses its text.
constexpr platform::UINT kEntryStrings[] = {2630, 2660, 2670, 2650, 2640};
constexpr char kAdvancedSuffix[] = " (Advanced)";
constexpr int kAdvancedPosition = 5;

}  // namespace

CMSrcWizardPage1::CMSrcWizardPage1() : PropertyPage(IDD_CONNECTION) {
  Map(this).Notify(kConnectionList, platform::LBN_SELCHANGE, &CMSrcWizardPage1::OnSelChange);
}

int CMSrcWizardPage1::GetConnectionType() const {
  if (m_connectionIndex == 0) return kConnectionSingle;
  if (m_connectionIndex >= 1 && m_connectionIndex <= 4) return m_connectionIndex - 1;
  return m_connectionIndex;
}

platform::BOOL CMSrcWizardPage1::OnInitDialog() {
  if (auto* list = GetDlgItemAs<QListWidget>(kConnectionList)) {
    for (platform::UINT id : kEntryStrings) list->addItem(QString::fromStdString(platform::LoadString(id)));
    // Appended last, so that with all five entries before it the row is kAdvancedPosition.
    if (g_pSheet->Mode() == kModeFullWizardAdvanced)
      list->addItem(QString::fromStdString(platform::LoadString(2650) + kAdvancedSuffix));
  }
  return TRUE;
}

std::string CMSrcWizardPage1::TakeFirstEntry() {
  auto* list = GetDlgItemAs<QListWidget>(kConnectionList);
  if (!list || list->count() == 0) return {};
  QListWidgetItem* item = list->takeItem(0);
  std::string text = item->text().toStdString();
  delete item;
  return text;
}

void CMSrcWizardPage1::PutBackEntry(const std::string& entry) {
  auto* list = GetDlgItemAs<QListWidget>(kConnectionList);
  if (list && !entry.empty()) list->insertItem(0, QString::fromStdString(entry));
}

void CMSrcWizardPage1::Select(int position) {
  if (auto* list = GetDlgItemAs<QListWidget>(kConnectionList)) list->setCurrentRow(position);
  // Called directly, so the state is recomputed even when the row was already current and the list
  // reports no change.
  OnSelChange();
}

void CMSrcWizardPage1::OnSelChange() {
  auto* list = GetDlgItemAs<QListWidget>(kConnectionList);
  m_listIndex = list ? list->currentRow() : -1;
  int position = m_listIndex;
  // With the first entry gone, row 2 becomes position 3 and gives connection type 2; row 4 becomes
  // 5, which is folded back to index 3 with flag 8 as the only difference. A row of -1 is not
  // shifted, since 0 would read as a single source.
  if (position >= 0 && g_pSheet->Sources().ChainActive()) ++position;
  m_advancedFlag = 0;
  if (position < 0) {
    m_connectionIndex = -1;
  } else if (position == kAdvancedPosition) {
    m_connectionIndex = 3;
    m_advancedFlag = 8;
  } else {
    m_connectionIndex = position;
  }
  UpdateButtons();
}

void CMSrcWizardPage1::UpdateButtons() {
  CMgrPropSheet& sheet = *g_pSheet;
  sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
  // With one device the device page selects it and moves on by itself, so there is nothing to go
  // back to.
  const bool oneDevice = sheet.Catalogue().GetCount() == 1;
  sheet.EnableButton(platform::ID_WIZBACK, !oneDevice);
  sheet.ShowButton(platform::ID_WIZBACK, oneDevice ? platform::SW_HIDE : platform::SW_SHOW);
  sheet.ShowButton(platform::ID_WIZNEXT, m_listIndex >= 0 ? platform::SW_SHOW : platform::SW_HIDE);
  sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
}

platform::BOOL CMSrcWizardPage1::OnSetActive() {
  g_pSheet->SetConfiguringTitle(g_pSheet->DevicePage().SelectedText());
  g_pSheet->RestoreLayout(*this);
  g_pSheet->FitPage(*this, {1069, 1070, 1071});
  if (auto* list = GetDlgItemAs<QListWidget>(kConnectionList)) {
    list->clearSelection();
    list->setCurrentRow(-1);
  }
  OnSelChange();
  return TRUE;
}

platform::LRESULT CMSrcWizardPage1::OnWizardNext() {
  CMgrPropSheet& sheet = *g_pSheet;
  const int type = GetConnectionType();
  if (type == kConnectionSingle) {
    // The source has to be created before the tree's current record is read for the advice.
    sheet.CreateWizardSource({}, false);
    const std::string device = sheet.Tree().Current() ? sheet.Tree().Current()->CaptureDevice.Str() : std::string();
    sheet.ShowDeviceAdvice(this, device);
    return sheet.CurrentIsDirectShow() ? IDD_DSHOW_TEST : IDD_VFW_TEST;
  }
  if (type == kConnectionMx8 && Mx8Advanced()) return IDD_MX8;
  return 0;
}

platform::LRESULT CMSrcWizardPage1::OnWizardBack() {
  CMgrPropSheet& sheet = *g_pSheet;
  // ChainActive is asked before EndChain ends the chain. The text EndChain returns goes back to
  // the top of the list.
  if (sheet.Sources().ChainActive() && sheet.Tree().Current()) sheet.Sources().DeleteCurrent();
  for (const std::string& port : sheet.Sources().ReturnPorts()) sheet.ComPortPage().AddPort(port);
  PutBackEntry(sheet.Sources().EndChain());
  return 0;
}

platform::BOOL CMSrcWizardPage1::OnQueryCancel() {
  return g_pSheet->QueryCancel(this, true, [this] {
    if (auto* list = GetDlgItemAs<QListWidget>(kConnectionList)) list->setCurrentRow(-1);
    OnSelChange();
  });
}

/*
 * Fills a list from the device catalogue and keeps the chosen row and its text in step with it,
 * for this page and for the later pages that show the device's name. The selection decides the
 * buttons: with one the wizard offers Next, without one it offers Finish. OnWizardNext clears the
 * shared work area, refuses a device already in use and picks the page to follow from the kind of
 * device and the COM ports on offer.
 */
#include "sourcewizard/DevicePage.h"

#include <QListWidget>

#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "sourcewizard/ComPortPage.h"
#include "sourcewizard/MgrPropSheet.h"

namespace {

constexpr int kDeviceList = 1077;
constexpr platform::UINT kAlreadyUsed = 6030;
constexpr platform::UINT kMinimalGroup = 6120;
constexpr platform::UINT kMinimalCaption = 4080;
// The list's widths: 9 pixels a character, at most 185 before it scrolls.
constexpr int kPixelsPerCharacter = 9;
constexpr int kWidestList = 185;

}  // namespace

CMSrcWizardPage3::CMSrcWizardPage3() : PropertyPage(IDD_DEVICE) {
  Map(this).Notify(kDeviceList, platform::LBN_SELCHANGE, &CMSrcWizardPage3::OnSelChange);
}

int CMSrcWizardPage3::EntryCount() const {
  const auto* list = GetDlgItemAs<QListWidget>(kDeviceList);
  return list ? list->count() : 0;
}

platform::BOOL CMSrcWizardPage3::OnInitDialog() {
  auto* list = GetDlgItemAs<QListWidget>(kDeviceList);
  if (list) {
    int widest = 0;
    for (const std::string& entry : g_pSheet->Catalogue().Entries()) {
      list->addItem(QString::fromStdString(entry));
      widest = std::max(widest, static_cast<int>(entry.size()) * kPixelsPerCharacter + 2);
    }
    // An entry of 20 bytes asks for 20 * 9 + 2 = 182 pixels and one of 40 for 362, which is cut to
    // 185 + 120 = 305. The list's own minimum applies when it is larger than the text needs,
    // within the same limit.
    list->setMinimumWidth(std::min(std::max(list->minimumWidth(), widest), kWidestList + 120));
  }
  g_pSheet->ComPortPage().SetPortsOffered(static_cast<int>(g_pSheet->Tree().ComPorts().size()));
  return TRUE;
}

void CMSrcWizardPage3::ClearSelection() {
  m_selected = -1;
  m_selectedText.clear();
  if (auto* list = GetDlgItemAs<QListWidget>(kDeviceList)) {
    list->clearSelection();
    list->setCurrentRow(-1);
  }
}

void CMSrcWizardPage3::Select(int index) {
  auto* list = GetDlgItemAs<QListWidget>(kDeviceList);
  // An index outside the list leaves the former selection and buttons untouched.
  if (!list || index < 0 || index >= list->count()) return;
  list->setCurrentRow(index);
  // The members are set here directly, so they are right even if the list sends no change notice.
  m_selected = index;
  m_selectedText = list->item(index)->text().toStdString();
  UpdateButtons();
}

void CMSrcWizardPage3::OnSelChange() {
  auto* list = GetDlgItemAs<QListWidget>(kDeviceList);
  if (!list) return;
  m_selected = list->currentRow();
  // With no current row the text is emptied too, so HasSelection and SelectedText agree.
  m_selectedText = m_selected >= 0 ? list->item(m_selected)->text().toStdString() : std::string();
  UpdateButtons();
}

void CMSrcWizardPage3::RemoveSelectedDevice() {
  auto* list = GetDlgItemAs<QListWidget>(kDeviceList);
  // takeItem hands ownership to the caller, hence the delete. The list may then make a neighbour
  // current, which ClearSelection undoes, so the next device is not chosen by accident.
  if (list && m_selected >= 0 && m_selected < list->count()) delete list->takeItem(m_selected);
  ClearSelection();
  // The buttons belong to the sheet, so they are left alone while another page is showing.
  if (GetParentSheet() && GetParentSheet()->GetActivePage() == this) UpdateButtons();
}

void CMSrcWizardPage3::UpdateButtons() {
  CMgrPropSheet& sheet = *g_pSheet;
  sheet.EnableButton(platform::ID_WIZNEXT, true);
  sheet.EnableButton(platform::ID_WIZFINISH, true);
  sheet.ShowButton(platform::ID_WIZBACK, platform::SW_HIDE);
  if (HasSelection()) {
    sheet.ShowButton(platform::ID_WIZNEXT, platform::SW_SHOW);
    sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
    sheet.SetWizardButtons(platform::PSWIZB_NEXT);
  } else {
    sheet.ShowButton(platform::ID_WIZNEXT, platform::SW_HIDE);
    sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_SHOW);
    sheet.SetWizardButtons(platform::PSWIZB_FINISH);
  }
}

platform::BOOL CMSrcWizardPage3::OnSetActive() {
  ClearSelection();
  g_pSheet->RestoreLayout(*this);
  g_pSheet->FitPage(*this, {1075, 1076, 1077, 1078});
  g_pSheet->SetTitle(platform::LoadString(50010));
  // The list is counted as well because RemoveSelectedDevice takes entries from the list alone:
  // once the only device has gone, the page stays up and offers Finish.
  if (g_pSheet->Catalogue().GetCount() == 1 && EntryCount() == 1) {
    // The one device needs no choosing: it is taken and the next page comes up at once.
    Select(0);
    return FALSE;
  }
  UpdateButtons();
  return TRUE;
}

platform::LRESULT CMSrcWizardPage3::OnWizardNext() {
  CMgrPropSheet& sheet = *g_pSheet;
  // Cleared first, so that a format set for the previous device is not carried over to this one.
  sheet.WorkArea().fill(0);
  // -1 keeps this page up, 0 goes on to the page next in order, and another value names the page
  // to show.
  if (!HasSelection()) return -1;
  if (IsDeviceEntryUsed(sheet.Tree(), m_selectedText)) {
    platform::MessageBox(this, FormatText(platform::LoadString(kAlreadyUsed), m_selectedText), "",
                         platform::MB_OK | platform::MB_ICONSTOP);
    return -1;
  }
  // A DirectShow entry goes straight to its test page in single camera mode or when no COM port is
  // offered; for other entries the ports alone decide.
  if (IsDirectShowEntry(m_selectedText)) {
    return sheet.Mode() == kModeSingleCamera || !sheet.ComPortsOffered() ? static_cast<platform::LRESULT>(IDD_DSHOW_TEST) : 0;
  }
  return sheet.ComPortsOffered() ? 0 : static_cast<platform::LRESULT>(IDD_VFW_TEST);
}

platform::BOOL CMSrcWizardPage3::OnWizardFinish() {
  // Two or more media sources finish without a question. With none or one, the wizard closes only
  // if the user answers Yes.
  if (g_pSheet->Tree().MediaSourceCount() > 1) return TRUE;
  return platform::MessageBox(this, platform::LoadString(kMinimalGroup), platform::LoadString(kMinimalCaption),
                              platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

platform::BOOL CMSrcWizardPage3::OnQueryCancel() {
  return g_pSheet->QueryCancel(this, true, [this] {
    ClearSelection();
    UpdateButtons();
  });
}

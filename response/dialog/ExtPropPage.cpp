/*
 * Holds what the action pages share: the base runs the steps, and the derived page supplies its
 * fields, its required values and its part of the record. A derived constructor calls LoadProfile,
 * CreatePage later makes the window, and OnInitDialog shows the loaded values. After that a click
 * on the active box runs EnableControls, which sets the tab image and the fields and then has
 * Validate report to the owner dialog. m_active is the loaded or saved state, while BoxChecked()
 * is the state on screen.
 */
#include "response/dialog/ExtPropPage.h"

#include <atomic>

#include <QBitmap>
#include <QLayout>
#include <QPixmap>
#include <QTabWidget>
#include <QWidget>

#include "common/ServerLink.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"
#include "response/dialog/ResponseDlg.h"

using namespace platform;

namespace {

// One value for all pages. A change reaches only keys made afterwards, since a CProfileKey gets
// its wait when it is constructed.
std::atomic<DWORD> g_keyWaitMs{kProfileMutexWaitMs};

constexpr UINT kTabBitmap = 130;
constexpr int kTabImageSize = 16;

QIcon TabImage(int image) {
  const QImage strip = LoadBitmapImage(kTabBitmap);
  // The strip holds square images side by side. Image 2 covers the columns 32 to 47, so the strip
  // must be at least 48 wide; an index outside it gives an empty icon.
  if (strip.isNull() || image < 0 || (image + 1) * kTabImageSize > strip.width()) return {};
  QPixmap pixmap = QPixmap::fromImage(strip.copy(image * kTabImageSize, 0, kTabImageSize, kTabImageSize));
  // Magenta is the images' transparent colour.
  pixmap.setMask(pixmap.createMaskFromColor(QColor(255, 0, 255)));
  return QIcon(pixmap);
}

}  // namespace

void PostHelpToMainProgram(int topic) {
  CServerLink link;
  if (link.Open(0, 0, 1, kServerLinkLookup, 0, false) == kServerLinkOpened) {
    // Posted, not sent, so the page does not wait for the main program to handle it.
    if (const HWND main = link.GetMainWindow()) PostMessage(main, WM_TAMREL_HELP, static_cast<WPARAM>(topic), 0);
  }
  link.Close();
}

void CExtPropPage::SetKeyWaitMs(DWORD waitMs) { g_keyWaitMs = waitMs; }

CExtPropPage::CExtPropPage(const Ids& ids, CResponseDlg* owner, ResponseAction action, int profileId)
    : Dialog(ids.templateId), m_owner(owner), m_action(action), m_profileId(profileId), m_ids(ids) {
  // Stands in until OnInitDialog takes the title from the window.
  m_title = std::string("--") + ActionTitle(action);
  Map(this)
      .Message(WM_HELP, &CExtPropPage::OnHelp)
      .Notify(static_cast<UINT>(ids.activeBox), BN_CLICKED, &CExtPropPage::OnActiveClicked);
}

bool CExtPropPage::CreatePage(QWidget* container) {
  if (!CreateFromTemplate(m_owner, container, TemplateRoot::Page, WindowStyle::Child)) return false;
  if (container->layout() != nullptr) container->layout()->addWidget(Widget());
  ShowWindow(SW_SHOW);
  return true;
}

BOOL CExtPropPage::OnInitDialog() {
  m_title = GetWindowText();
  for (int id : TooltipControls()) {
    if (QWidget* control = GetDlgItem(id)) control->setToolTip(QString::fromStdString(LoadString(static_cast<UINT>(id))));
  }
  SetDlgItemInt(m_ids.waitField, m_common.minWait, false);
  CheckDlgButton(m_ids.activeBox, m_active ? BST_CHECKED : BST_UNCHECKED);
  return TRUE;
}

DWORD CExtPropPage::KeyWaitMs() { return g_keyWaitMs; }

bool CExtPropPage::OpenProfileKey(CProfileKey& key) {
  // Every failure shows a box here: an invalid id has its own text, all others share one.
  // CreateProfileKey is quieter.
  switch (key.Open(m_profileId)) {
    case ProfileKeyStatus::Ok:
      return true;
    case ProfileKeyStatus::InvalidId:
      MessageBox(LoadString(2010), "", MB_OK);
      return false;
    default:
      MessageBox(LoadString(2008), LoadString(2009), MB_OK | MB_ICONSTOP);
      return false;
  }
}

bool CExtPropPage::CreateProfileKey(CProfileKey& key) {
  switch (key.Create(m_profileId)) {
    case ProfileKeyStatus::Ok:
      return true;
    case ProfileKeyStatus::MutexFailed:
    case ProfileKeyStatus::MutexTimeout:
      MessageBox(LoadString(2008), LoadString(2009), MB_OK | MB_ICONSTOP);
      return false;
    default:
      return false;  // an invalid id or a key that cannot be made fails silently
  }
}

void CExtPropPage::LoadProfile() {
  // Everything is reset before the key is opened, so a failed open leaves an inactive page with
  // the full mask, and a second load cannot mix old values with new ones.
  m_common = ActionCommon{};
  m_active = false;
  m_pageMask = kActionAll;
  ResetValues();
  CProfileKey key(KeyWaitMs());
  if (!OpenProfileKey(key)) return;
  ReadCommon(key.Key(), m_action, m_common, m_pageMask, m_ownerName);
  m_active = m_common.active;
  ReadValues(key.Key());
}

bool CExtPropPage::SaveProfile() {
  // Without a window there are no fields to read, and saving would write values the user never
  // saw.
  if (GetSafeHwnd() == 0) return false;
  CProfileKey key(KeyWaitMs());
  if (!CreateProfileKey(key)) return false;
  const std::int32_t minWait = LeadingInteger(GetDlgItemText(m_ids.waitField));
  if (WriteMinWait(key.Key(), m_action, static_cast<DWORD>(minWait)) != ERROR_SUCCESS) return false;
  m_common.minWait = static_cast<DWORD>(minWait);
  return true;
}

void CExtPropPage::SetTabInfo(QTabWidget* tabs, int position, int image) {
  m_tabs = tabs;
  // A position past the last tab is not stored. For a page not placed before, it stays -1 and
  // UpdateTabIcon does nothing.
  if (tabs != nullptr && position < tabs->count()) {
    m_tabPosition = position;
    m_tabImage = image;
  }
}

void CExtPropPage::ShowTabIcon() {
  // Until this flag is set UpdateTabIcon returns at once, so pages created while the sheet is
  // being built leave the tabs alone. The dialog calls this when all pages exist.
  m_tabIconEnabled = true;
  UpdateTabIcon(m_active);
}

void CExtPropPage::UpdateTabIcon(bool show) {
  if (!m_tabIconEnabled || m_tabPosition < 0 || m_tabImage < 0 || m_tabs == nullptr) return;
  m_tabs->setTabIcon(m_tabPosition, show ? TabImage(m_tabImage) : QIcon());
  m_owner->RelayoutTabs();
}

void CExtPropPage::EnableControls(bool on) {
  // The image follows the box as soon as it is clicked, before anything is saved.
  UpdateTabIcon(on);
  for (int id : Fields()) EnableDlgItem(id, on);
  Validate(on);
}

void CExtPropPage::Validate(bool on) {
  const bool filled = Filled();
  EnableDlgItem(TestButton(), on && filled);
  // An unchecked page never blocks OK. With the box off and a required field empty, Test is
  // disabled but the page is valid; with the box on, the same empty field makes it invalid and the
  // dialog disables OK.
  m_owner->SetPageValid(this, filled || !BoxChecked());
}

void CExtPropPage::OnActiveClicked() { EnableControls(BoxChecked()); }
void CExtPropPage::OnRequiredChanged() { Validate(true); }

std::string CExtPropPage::ErrorCaption() const { return m_title + LoadString(2004); }

LRESULT CExtPropPage::OnHelp(WPARAM, LPARAM) {
  if (m_ids.helpTopic != 0) PostHelpToMainProgram(m_ids.helpTopic);
  return TRUE;
}

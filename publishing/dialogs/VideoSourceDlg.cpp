/*
 * Carries the source selection, the play choice and the public page for the dialogs derived from
 * it. The constructor maps the shared controls; InitSources must run once the controls exist, and
 * from then on each change of the combo redraws the preview. EnsureHostName can replace the page,
 * so a derived dialog calls it before it reads Page() for its output.
 */
#include "publishing/dialogs/VideoSourceDlg.h"

#include <QComboBox>
#include <QLabel>

#include "platform/ui/MessageBox.h"
#include "publishing/DynDnsClient.h"
#include "publishing/DynDnsUpdate.h"
#include "publishing/ProductValues.h"
#include "publishing/dialogs/DialogHelp.h"
#include "publishing/dialogs/HostNameDlg.h"

using namespace platform;

VideoMailSource VideoMailSourceOf(const ThumbItem& item) {
  return {item.kind, item.device, item.input, item.width, item.height, item.path};
}

CVideoSourceDlg::CVideoSourceDlg(UINT templateId, Wnd* mainWindow, IThumbHost& host, VideoMailPage page,
                                 WPARAM helpTopic)
    : Dialog(templateId, mainWindow),
      m_mainWindow(mainWindow),
      m_host(host),
      m_page(std::move(page)),
      m_helpTopic(helpTopic) {
  CRegKeyEntry key;
  OpenProductSubkey("\\VideoEmail", true, key);
  Map(this)
      .Notify(kSource, CBN_SELCHANGE, &CVideoSourceDlg::OnSourceChange)
      .Notify(kHelp, BN_CLICKED, &CVideoSourceDlg::OnHelp)
      .Message(WM_HELP, &CVideoSourceDlg::OnHelpKey);
}

void CVideoSourceDlg::InitSources() {
  auto* combo = GetDlgItemAs<QComboBox>(kSource);
  m_thumbs.Init(GetDlgItemAs<QLabel>(kPreview), combo, this);
  m_thumbs.Fill(m_host);
  m_thumbs.UpdateColors();
  // Index -1 selects nothing, so an empty list leaves the preview without an item.
  if (combo) combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
  m_thumbs.ShowSelection();
  CheckRadioButton(kAutomaticPlay, kClickToPlay, kClickToPlay);
}

bool CVideoSourceDlg::AutomaticPlay() const { return IsDlgButtonChecked(kAutomaticPlay) == BST_CHECKED; }

bool CVideoSourceDlg::EnsureHostName(const char* question, const char* caption) {
  if (!m_page.hostName.empty()) return true;
  if (MessageBox(this, question, caption, MB_YESNO | MB_ICONQUESTION) != IDYES) return false;
  CDynDnsUpdater& updater = m_updater ? *m_updater : GetDynDnsUpdater();
  CHostNameDlg hostName(this, updater);
  // OK with an empty name counts as a refusal, and m_page is still unchanged here.
  if (hostName.DoModal() != IDOK || hostName.HostName().empty()) return false;
  const CDynDnsClient& client = updater.Client();
  // Host name and both domains are replaced together; the port is carried over from the old page.
  m_page = MakeVideoMailPage(hostName.HostName(), client.GetDomain(), client.GetSecondDomain(), m_page.port);
  // Asks the new page, not the box, because the page's host name is what the addresses use.
  return !m_page.hostName.empty();
}

void CVideoSourceDlg::OnSourceChange() { m_thumbs.ShowSelection(); }

void CVideoSourceDlg::OnHelp() { PostHelpTopic(m_mainWindow, m_helpTopic); }

LRESULT CVideoSourceDlg::OnHelpKey(WPARAM, LPARAM) {
  OnHelp();
  return TRUE;
}

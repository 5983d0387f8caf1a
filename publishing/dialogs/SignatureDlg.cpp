#include "publishing/dialogs/SignatureDlg.h"

#include <fstream>

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>

#include "common/InstallPaths.h"
#include "platform/ui/MessageBox.h"
#include "publishing/MessageText.h"
#include "publishing/ProductValues.h"
#include "publishing/dialogs/DialogHelp.h"
#include "publishing/dialogs/VideoMailDlg.h"

using namespace platform;

CSignatureDlg::CSignatureDlg(Wnd* mainWindow, IThumbHost& host, VideoMailPage page,
                             std::function<std::string()> mailtoHandler)
    : Dialog(kTemplateId, mainWindow),
      m_mainWindow(mainWindow),
      m_host(host),
      m_page(std::move(page)),
      m_mailtoHandler(std::move(mailtoHandler)) {
  CRegKeyEntry key;
  OpenProductSubkey("\\VideoEmail", true, key);
  Map(this)
      .Notify(kFile, EN_CHANGE, &CSignatureDlg::OnFileChange)
      .Notify(kBrowse, BN_CLICKED, &CSignatureDlg::OnBrowse)
      .Notify(kSource, CBN_SELCHANGE, &CSignatureDlg::OnSourceChange)
      .Notify(kHelp, BN_CLICKED, &CSignatureDlg::OnHelp)
      .Message(WM_HELP, &CSignatureDlg::OnHelpKey);
}

BOOL CSignatureDlg::OnInitDialog() {
  m_thumbs.Init(GetDlgItemAs<QLabel>(kPreview), GetDlgItemAs<QComboBox>(kSource), this);
  m_thumbs.Fill(m_host);
  m_thumbs.UpdateColors();
  if (auto* combo = GetDlgItemAs<QComboBox>(kSource)) combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
  m_thumbs.ShowSelection();
  m_clients = FindMailClients(m_host.InstallFolder(), m_mailtoHandler ? m_mailtoHandler() : std::string());
  SetDlgItemText(kFile, m_clients.ProposedFile());
  CheckRadioButton(kAutomaticPlay, kClickToPlay, kClickToPlay);
  OnFileChange();
  return TRUE;
}

void CSignatureDlg::OnFileChange() { EnableDlgItem(IDOK, !GetDlgItemText(kFile).empty()); }

void CSignatureDlg::OnSourceChange() { m_thumbs.ShowSelection(); }

void CSignatureDlg::OnBrowse() {
  const std::string text = GetDlgItemText(kFile);
  QString start = QString::fromStdString(text);
  if (text.empty()) start = QString::fromStdString(InstallPaths::Join(m_host.InstallFolder(), "Email")) + '/';
  const QString chosen = QFileDialog::getSaveFileName(Widget(), QString(), start, QStringLiteral("All Files (*)"));
  if (!chosen.isEmpty()) SetDlgItemText(kFile, chosen.toStdString());
}

void CSignatureDlg::OnOK() {
  const std::string path = GetDlgItemText(kFile);
  if (std::ifstream(path).is_open() &&
      MessageBox(this, FillMessage(kOverwriteText, path), kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  const ThumbItem* item = m_thumbs.Selected();
  if (!item) return;
  const bool written =
      WriteVideoMailPage(m_host.InstallFolder(), path, VideoMailBlock::Signature, VideoMailSourceOf(*item), {},
                         EscapeMailText(GetDlgItemText(kText)), IsDlgButtonChecked(kAutomaticPlay) == BST_CHECKED, m_page);
  MessageBox(this, written ? kCreatedText : kFailedText, kCaption, MB_OK | MB_ICONINFORMATION);
  EndDialog(IDOK);
}

void CSignatureDlg::OnHelp() { PostHelpTopic(m_mainWindow, kHelpTopic); }

LRESULT CSignatureDlg::OnHelpKey(WPARAM, LPARAM) {
  OnHelp();
  return TRUE;
}

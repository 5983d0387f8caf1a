#include "publishing/dialogs/SignatureDlg.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <QFileDialog>
#include <QLineEdit>

#include "common/InstallPaths.h"
#include "platform/ui/MessageBox.h"
#include "publishing/MessageText.h"

using namespace platform;

CSignatureDlg::CSignatureDlg(Wnd* mainWindow, IThumbHost& host, VideoMailPage page,
                             std::function<std::string()> mailtoHandler)
    : CVideoSourceDlg(kTemplateId, mainWindow, host, std::move(page), kHelpTopic),
      m_mailtoHandler(std::move(mailtoHandler)) {
  Map(this)
      .Notify(kFile, EN_CHANGE, &CSignatureDlg::OnFileChange)
      .Notify(kBrowse, BN_CLICKED, &CSignatureDlg::OnBrowse);
}

BOOL CSignatureDlg::OnInitDialog() {
  InitSources();
  m_clients = FindMailClients(InstallFolder(), m_mailtoHandler ? m_mailtoHandler() : std::string());
  ShowFile(m_clients.ProposedFile());
  OnFileChange();
  return TRUE;
}

void CSignatureDlg::OnFileChange() { EnableDlgItem(IDOK, !GetDlgItemText(kFile).empty()); }

void CSignatureDlg::OnBrowse() {
  const std::string text = GetDlgItemText(kFile);
  QString start = QString::fromStdString(text);
  if (text.empty()) start = QString::fromStdString(InstallPaths::Join(InstallFolder(), "Email")) + '/';
  // A save dialog: it asks before it names an existing file.
  const QString chosen = QFileDialog::getSaveFileName(Widget(), QString(), start, QStringLiteral("All Files (*)"));
  if (!chosen.isEmpty()) ShowFile(chosen.toStdString());
}

void CSignatureDlg::ShowFile(const std::string& path) {
  SetDlgItemText(kFile, path);
  // A long path shows its start, where the folder it goes into is named.
  if (auto* edit = GetDlgItemAs<QLineEdit>(kFile)) edit->setCursorPosition(0);
}

void CSignatureDlg::OnOK() {
  const std::string path = GetDlgItemText(kFile);
  if (std::ifstream(path).is_open() &&
      MessageBox(this, FillMessage(kOverwriteText, path), kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return;
  }
  const ThumbItem* item = Thumbs().Selected();
  if (!item) return;
  if (!EnsureHostName(kNoHostNameText, kCaption)) return;
  // A mail client's signature folder is made when it is not there yet (the install folder has
  // no "Email" folder until the first signature goes into it); other folders are the user's.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path().lexically_normal();
  std::error_code error;
  for (const MailClientEntry& client : m_clients.entries) {
    if (!client.folder.empty() && std::filesystem::path(client.folder).lexically_normal() == folder) {
      std::filesystem::create_directories(folder, error);
      break;
    }
  }
  const bool written = WriteVideoMailPage(InstallFolder(), path, VideoMailBlock::Signature, VideoMailSourceOf(*item),
                                          {}, EscapeMailText(GetDlgItemText(kText)), AutomaticPlay(), Page());
  MessageBox(this, written ? kCreatedText : kFailedText, kCaption, MB_OK | MB_ICONINFORMATION);
  // On a failure the dialog stays open with what the user typed, to try another file.
  if (written) EndDialog(IDOK);
}

/*
 * Asks for a user's name and password and lets the acceptor decide on them. OnOK ends the dialog
 * only when the acceptor returns Ok; both ways out empty the password field first.
 */
#include "webserverconf/server/UserDlg.h"

#include <QLineEdit>

#include "platform/ui/MessageBox.h"
#include "webserverconf/UserRecord.h"

namespace {
constexpr int kNameEdit = 1016;
constexpr int kPasswordEdit = 1017;
}  // namespace

CUserDlg::CUserDlg(std::string name, Acceptor accept, platform::Wnd* parent)
    : Dialog(137, parent), m_name(std::move(name)), m_accept(std::move(accept)) {}

platform::BOOL CUserDlg::OnInitDialog() {
  SetDlgItemText(kNameEdit, m_name);
  // A stored user's password is never known here: the field starts empty.
  SetDlgItemText(kPasswordEdit, "");
  GotoDlgCtrl(kNameEdit);
  return TRUE;
}

void CUserDlg::ClearPassword() {
  if (auto* edit = GetDlgItemAs<QLineEdit>(kPasswordEdit)) edit->clear();
}

void CUserDlg::OnOK() {
  m_name = GetDlgItemText(kNameEdit);
  std::string password = GetDlgItemText(kPasswordEdit);
  // Without an acceptor any input is taken.
  const UserEditResult result = m_accept ? m_accept(m_name, password) : UserEditResult::Ok;
  // Wiped before the message box, which may stay open for long, and also when no acceptor was
  // there to do it.
  WipeSecret(password);
  if (result != UserEditResult::Ok) {
    platform::MessageBox(this, UserEditMessage(result), GetWindowText(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    // The fields keep what was typed, so the user can correct it and press OK again.
    return;
  }
  ClearPassword();
  EndDialog(platform::IDOK);
}

void CUserDlg::OnCancel() {
  ClearPassword();
  EndDialog(platform::IDCANCEL);
}

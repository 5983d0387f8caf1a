#pragma once
// "Add/Edit User" (template 137): a user's name and password. OK hands both to the page's
// acceptor; a refusal is shown and the dialog stays open. The password leaves the dialog only
// through the acceptor, which wipes it.

#include <functional>
#include <string>

#include "platform/ui/Dialog.h"
#include "webserverconf/UserList.h"

class CUserDlg : public platform::Dialog {
 public:
  using Acceptor = std::function<UserEditResult(const std::string& name, std::string& password)>;

  CUserDlg(std::string name, Acceptor accept, platform::Wnd* parent = nullptr);

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void ClearPassword();

  std::string m_name;
  Acceptor m_accept;
};

#pragma once
// The users page of the configuration sheet (template 136): the users of the web server's users
// file, added, changed and removed here and written by the page's own Apply, and the "Allow all
// users" switch, whose change Apply also writes into the configuration.

#include "platform/ui/PropertyPage.h"
#include "webserverconf/ServerContext.h"
#include "webserverconf/UserList.h"

class CPropertyBasic;

class CPropertyUsers : public platform::PropertyPage {
 public:
  // Reads the users file once, now. `basic` gives the values of a configuration rewrite.
  CPropertyUsers(CServerContext& context, CPropertyBasic& basic);

  // The configuration's flag, as the basic page read it.
  void ResetAllowAll(bool allowAll) { m_users.ResetAllowAll(allowAll); }
  const CUserList& Users() const { return m_users; }

  platform::BOOL OnSetActive() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnAdd();
  void OnEdit();
  void OnDelete();
  void OnAllowAll();
  void OnApplyUsers();

  void FillList();
  void UpdateControls();
  // The entry of the selected name, or -1.
  int SelectedEntry() const;
  void ShowRefusal(UserEditResult result);

  CServerContext& m_context;
  CPropertyBasic& m_basic;
  CUserList m_users;
};

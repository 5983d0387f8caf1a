#pragma once
// The basic page of the configuration sheet (template 129 "Main"): the web server's document
// root and port as the configuration holds them, written back whole by the page's Apply and by
// the sheet's OK.

#include <functional>
#include <string>

#include "platform/ui/PropertyPage.h"
#include "webserverconf/HttpdConf.h"
#include "webserverconf/ServerContext.h"

class CPropertyUsers;

class CPropertyBasic : public platform::PropertyPage {
 public:
  // Chooses a folder, starting at `start`; empty when none was chosen.
  using FolderChooser = std::function<std::string(platform::Wnd* owner, const std::string& title, const std::string& start)>;

  explicit CPropertyBasic(CServerContext& context);

  // The page that follows the allow-all flag this page reads.
  void SetUsersPage(CPropertyUsers* users) { m_users = users; }
  // Replaces the folder chooser of Browse (Qt's folder dialog).
  void SetFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }

  // The values as the page holds them now.
  const HttpdConfValues& Values() const { return m_values; }
  bool Loaded() const { return m_loaded; }

  platform::BOOL OnApply() override;
  void OnReset() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnBrowse();
  void OnApplyButton();
  void OnRootChanged();
  void OnPortChanged();
  void OnAdminChanged();
  // Rewrites the configuration; false (after telling the user) when it was refused or failed.
  bool Rewrite();

  CServerContext& m_context;
  CPropertyUsers* m_users = nullptr;
  FolderChooser m_chooser;
  HttpdConfValues m_values;
  bool m_loaded = false;
  bool m_filling = false;
};

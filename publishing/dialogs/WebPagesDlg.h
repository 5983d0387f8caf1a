#pragma once
// "Web Pages" (template 259): the pages the program generated in the web root, listed by title
// with the dynamic index first (as "Dyamic Web Page"); View opens one in the browser through the
// local web server, Delete removes one after confirmation, Create New Page runs the New Web Page
// dialog the main window prepared and lists the pages again. Help posts WM_TAMREL_HELP (33) to
// the main window. GUI thread.

#include <string>
#include <vector>

#include "platform/ui/Dialog.h"
#include "publishing/WebPageList.h"

class CNewWebPageDlg;

class CWebPagesDlg : public platform::Dialog {
 public:
  static constexpr platform::UINT kTemplateId = 259;
  static constexpr platform::WPARAM kHelpTopic = 33;
  enum Control : int {
    kPageList = 1144,
    kCreate = 1145,
    kView = 1141,
    kDelete = 1048,
    kHelp = 1009,
  };
  static constexpr char kIndexEntry[] = "Dyamic Web Page";
  static constexpr char kDeleteCaption[] = "Delete Web Page";

  // mainWindow: the parent and the receiver of help requests (may be null). port: the web
  // server's; 80 means none in addresses.
  CWebPagesDlg(platform::Wnd* mainWindow, int port, std::string installFolder);

  // The New Web Page dialog Create New Page runs (may be null: the button is disabled).
  void SetNewPageDialog(CNewWebPageDlg* dialog) { m_newPage = dialog; }

  // The entries as listed, from the top: the index entry's text, then the pages' titles.
  std::vector<std::string> EntryTexts() const;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnSelectionChange();
  void OnCreate();
  void OnView();
  void OnDelete();
  void OnHelp();
  platform::LRESULT OnHelpKey(platform::WPARAM, platform::LPARAM);

  void FillList();
  void UpdateButtons();
  // The record of the selected entry; null for the index entry or no selection.
  const GeneratedPage* SelectedPage() const;
  bool HasSelection() const;

  platform::Wnd* m_mainWindow;
  int m_port;
  std::string m_installFolder;
  CNewWebPageDlg* m_newPage = nullptr;
  std::vector<GeneratedPage> m_pages;  // in list order after the index entry
};

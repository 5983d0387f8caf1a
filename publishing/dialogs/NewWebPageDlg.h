#pragma once
// "New Web Page" (template 172): the user names a page for one video source, sets its title,
// size and audio, can copy an applet snippet to the clipboard, and OK writes
// "<page name>.html" into the web root through the dialog's page generator. OK ends the dialog
// only once the page was written; a refused name or a failure keeps it open.
//
// The main window prepares the generator (Page(), PrepareCreatePage) and hands the dialog to
// the Web Pages dialog, whose Create New Page button runs it. Help posts WM_TAMREL_HELP (18)
// to the main window. GUI thread.

#include <string>

#include <QIcon>

#include "platform/ui/Dialog.h"
#include "publishing/WebPageGenerator.h"

class CSourceNode;

class CNewWebPageDlg : public platform::Dialog {
 public:
  static constexpr platform::UINT kTemplateId = 172;
  static constexpr platform::WPARAM kHelpTopic = 18;
  enum Control : int {
    kFileName = 1035,
    kUrl = 1041,
    kTitle = 1037,
    kWidth = 1018,
    kHeight = 1019,
    kAudio = 1039,
    kQuality = 1065,
    kResetSize = 1048,
    kAdvanced = 1047,
    kAppletHtml = 1124,
    kAdvancedPart = 1125,
    kCopy = 1126,
    kHelp = 1009,
  };

  // mainWindow: the parent and the receiver of help requests (may be null). icon: the dialog's
  // icon when not null. sourceNode: the camera (may be null). port: the web server's.
  CNewWebPageDlg(platform::Wnd* mainWindow, QIcon icon, const CSourceNode* sourceNode, int port,
                 std::string installFolder);

  // The page settings the dialog edits and writes.
  CWebPageGenerator& Page() { return m_page; }
  // The applet snippet as the box shows it and Copy to Clipboard copies it.
  const std::string& Snippet() const { return m_snippet; }

  // The texts of its message boxes; all are captioned kCaption.
  static constexpr char kCaption[] = "Create Web Page";
  static constexpr char kNoSpaces[] = "Web page names cannot contain spaces.";
  static constexpr char kSecondHtml[] = "Tamrel will add .html to the page name.  Add a second copy anyway?";
  static constexpr char kOverwrite[] = "Web page already exists.  Overwrite current copy?";
  static constexpr char kFailed[] = "Unable to create web page.";
  static constexpr char kCreated[] = "Web page successfully created.";

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnFileNameChange();
  void OnSnippetChange();
  void OnAudioClicked();
  void OnResetSize();
  void OnAdvanced();
  void OnCopy();
  void OnHelp();
  platform::LRESULT OnHelpKey(platform::WPARAM, platform::LPARAM);

  void SetExpanded(bool expanded);
  void BuildAppletHtml();
  // The name checks of OK, with their questions; false when the page must not be written.
  bool CheckPageName(const std::string& name);
  int SelectedQuality() const;

  platform::Wnd* m_mainWindow;
  QIcon m_icon;
  CWebPageGenerator m_page;
  std::string m_snippet;  // as built, with its "\r\n" row ends
};

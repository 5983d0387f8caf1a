#pragma once
// "Create Video E-mail Signature" (template 272): proposes a signature file in the folder of the
// user's mail program (MailClients.h), lets the user choose the source or clip, the signature
// text and automatic or click-to-play, and writes the file from "vmail.tpl" (block "Signature").
// Nothing is sent. Help posts WM_TAMREL_HELP (36) to the main window. Modal. GUI thread.

#include <functional>
#include <string>

#include "publishing/dialogs/MailClients.h"
#include "publishing/dialogs/VideoSourceDlg.h"

class CSignatureDlg : public CVideoSourceDlg {
 public:
  static constexpr platform::UINT kTemplateId = 272;
  static constexpr platform::WPARAM kHelpTopic = 36;
  enum Control : int { kFile = 1155, kBrowse = 1047, kText = 1152 };
  static constexpr char kCaption[] = "Create Video E-mail Signature";
  static constexpr char kOverwriteText[] = "%s already exists.\nAre you sure that you want to overwrite it?";
  static constexpr char kCreatedText[] = "Video e-mail signature successfully created.";
  static constexpr char kFailedText[] = "Unable to create video e-mail signature.";
  static constexpr char kNoHostNameText[] =
      "This video e-mail signature has no host name, so its picture cannot load: every mail it goes with "
      "would show a broken picture. Set the host name now?";

  // `mailtoHandler` gives the registered mailto handler (QueryMailtoHandler unless a test gives
  // its own).
  CSignatureDlg(platform::Wnd* mainWindow, IThumbHost& host, VideoMailPage page,
                std::function<std::string()> mailtoHandler = QueryMailtoHandler);

  const MailClients& Clients() const { return m_clients; }

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnFileChange();
  void OnBrowse();
  // The path in the file field, shown from its start.
  void ShowFile(const std::string& path);

  std::function<std::string()> m_mailtoHandler;
  MailClients m_clients;
};

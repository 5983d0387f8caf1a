#pragma once
// What the Send Video E-mail and Create Video E-mail Signature dialogs share: the "Video source"
// box over the thumbnail list with its preview, automatic play or click-to-play, the public page
// the mail or signature points at, the "VideoEmail" key, and Help posting the dialog's topic
// to the main window. GUI thread.

#include <string>

#include "platform/ui/Dialog.h"
#include "publishing/VideoMail.h"
#include "publishing/dialogs/ThumbList.h"

class CDynDnsUpdater;

// The source of a thumbnail item, as the page writers take it.
VideoMailSource VideoMailSourceOf(const ThumbItem& item);

class CVideoSourceDlg : public platform::Dialog {
 public:
  enum SourceControl : int {
    kSource = 1167,
    kPreview = 1102,
    kClickToPlay = 1171,
    kAutomaticPlay = 1170,
    kHelp = 1009,
  };

  CThumbList& Thumbs() { return m_thumbs; }
  // The updater the host-name box registers a name with: the program's unless a test gives one.
  void SetHostNameUpdater(CDynDnsUpdater& updater) { m_updater = &updater; }

 protected:
  // page: the host name and base addresses (empty when no public name is stored) and the web
  // server's port. Makes sure "VideoEmail" exists.
  CVideoSourceDlg(platform::UINT templateId, platform::Wnd* mainWindow, IThumbHost& host, VideoMailPage page,
                  platform::WPARAM helpTopic);

  // The box filled with the sources and clips, the first selected and shown; click-to-play.
  void InitSources();
  bool AutomaticPlay() const;
  std::string InstallFolder() const { return m_host.InstallFolder(); }
  const VideoMailPage& Page() const { return m_page; }
  // Without a public host name a mail's or a signature's addresses name no host, and no mail
  // reader can load its picture: the user is told so (`question`, a yes/no box) and "Yes" opens
  // the host-name box. True when there is a host name (Page() then has it); false leaves the
  // dialog as it was, nothing to be sent or written.
  bool EnsureHostName(const char* question, const char* caption);

 private:
  void OnSourceChange();
  void OnHelp();
  platform::LRESULT OnHelpKey(platform::WPARAM, platform::LPARAM);

  platform::Wnd* m_mainWindow;
  IThumbHost& m_host;
  VideoMailPage m_page;
  CDynDnsUpdater* m_updater = nullptr;
  platform::WPARAM m_helpTopic;
  CThumbList m_thumbs;
};

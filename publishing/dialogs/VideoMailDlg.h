#pragma once
// "Send Video E-mail" (template 276): the user picks a source or clip (the thumbnail combo), fills
// in To, From, Subject and a message and chooses automatic play or click-to-play; Send builds the
// HTML from "vmail.tpl" and hands the composed mail to the video e-mail gateway. "From Field"
// under "VideoEmail" keeps the From text of the last successful send. Help posts
// WM_TAMREL_HELP (37) to the main window. Modal. GUI thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "publishing/dialogs/VideoSourceDlg.h"

class CVideoMailDlg : public CVideoSourceDlg {
 public:
  static constexpr platform::UINT kTemplateId = 276;
  static constexpr platform::WPARAM kHelpTopic = 37;
  enum Control : int { kTo = 1160, kFrom = 1159, kSubject = 1163, kMessage = 1166 };
  static constexpr char kInitialMessage[] = "Enter the text of your e-mail here.";
  static constexpr char kDefaultFrom[] = "Tamrel Video E-mail";
  static constexpr char kErrorCaption[] = "Video E-mail Error";
  static constexpr char kSentCaption[] = "Send Video E-mail";
  static constexpr char kSentText[] = "Tamrel Video E-mail sent.";
  static constexpr char kNoHostNameText[] =
      "This video e-mail has no host name, so its picture cannot load: the recipient would see a broken "
      "picture. Set the host name now?";

  // Reads "Clip Dir"; the gateway's settings are read at each Send, so a gateway stored while
  // the dialog is open is used.
  CVideoMailDlg(platform::Wnd* mainWindow, IThumbHost& host, VideoMailPage page);

  // Tests give the gateway and the millisecond clock; the settings and the steady clock else.
  void SetGateway(VideoMailGateway gateway) { m_gateway = std::move(gateway); }
  void SetClock(std::function<std::uint32_t()> clock) { m_clock = std::move(clock); }

  // The mail's HTML for the current selection; empty without one.
  std::string BuildMailHtml();

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void OnToChange();
  void OnMessageChange();

  std::string m_clipDir;
  bool m_messageEdited = false;
  std::optional<VideoMailGateway> m_gateway;
  std::function<std::uint32_t()> m_clock;
};

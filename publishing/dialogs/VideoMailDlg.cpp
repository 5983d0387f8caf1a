/*
 * Composes a video e-mail and hands it to the gateway. Opening fills the source list through the
 * base class, then the message and From fields, and each change of To decides whether Send is
 * enabled. Send passes through gateway, host name, HTML and mailer in that order; a check that
 * fails on the way leaves the dialog open with its fields as typed. A send that returns 0 stores a
 * From text that is not empty and closes the dialog.
 */
#include "publishing/dialogs/VideoMailDlg.h"

#include <chrono>

#include "common/ProductRegistry.h"
#include "platform/ui/MessageBox.h"
#include "publishing/ProductValues.h"
#include "response/mailer/SmtpMailer.h"

using namespace platform;

namespace {

constexpr char kVideoEmailKey[] = "\\VideoEmail";

std::uint32_t SteadyMilliseconds() {
  // Cut to 32 bits, the count starts again at 0 after 4,294,967,296 ms, about 49.7 days.
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

CVideoMailDlg::CVideoMailDlg(Wnd* mainWindow, IThumbHost& host, VideoMailPage page)
    : CVideoSourceDlg(kTemplateId, mainWindow, host, std::move(page), kHelpTopic),
      m_clipDir(ReadProductText("", "Clip Dir", "")),
      m_clock(SteadyMilliseconds) {
  Map(this)
      .Notify(kTo, EN_CHANGE, &CVideoMailDlg::OnToChange)
      .Notify(kMessage, EN_CHANGE, &CVideoMailDlg::OnMessageChange);
}

BOOL CVideoMailDlg::OnInitDialog() {
  InitSources();
  SetDlgItemText(kMessage, kInitialMessage);
  m_messageEdited = false;  // the initial text is no message of the user's
  const std::string from = ReadProductText(kVideoEmailKey, "From Field", "");
  SetDlgItemText(kFrom, from.empty() ? kDefaultFrom : from);
  OnToChange();
  return TRUE;
}

void CVideoMailDlg::OnToChange() { EnableDlgItem(IDOK, !GetDlgItemText(kTo).empty()); }

void CVideoMailDlg::OnMessageChange() { m_messageEdited = true; }

std::string CVideoMailDlg::BuildMailHtml() {
  const ThumbItem* item = Thumbs().Selected();
  if (!item) return {};
  // The initial text left untouched goes out as an empty message.
  const std::string message = m_messageEdited ? GetDlgItemText(kMessage) : std::string();
  return BuildVideoMailHtml(InstallFolder(), VideoMailSourceOf(*item), m_clipDir, EscapeMailText(message),
                            AutomaticPlay(), Page());
}

void CVideoMailDlg::OnOK() {
  const VideoMailGateway gateway = m_gateway ? *m_gateway : VideoMailGateway::FromSettings();
  // Without a gateway nothing can go: that is said before the host name is asked for.
  if (gateway.host.empty()) {
    MessageBox(this, kGatewayNotSetText, kErrorCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // Comes before BuildMailHtml, since a host name entered here replaces the page that the HTML is
  // built from.
  if (!EnsureHostName(kNoHostNameText, kSentCaption)) return;
  const std::string html = BuildMailHtml();
  CSmtpMailer mailer;
  const std::string from = GetDlgItemText(kFrom);
  mailer.SetSender(from);
  mailer.SetTo(GetDlgItemText(kTo));
  mailer.SetSubject(GetDlgItemText(kSubject));
  std::string error;
  if (SendVideoMail(mailer, html, gateway, m_clock(), &error) != 0) {
    MessageBox(this, error, kErrorCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  MessageBox(this, kSentText, kSentCaption, MB_OK | MB_ICONINFORMATION);
  // A From field left empty does not overwrite the stored text.
  if (!from.empty()) WriteProductStringCreate(kVideoEmailKey, "From Field", from.c_str());
  EndDialog(IDOK);
}

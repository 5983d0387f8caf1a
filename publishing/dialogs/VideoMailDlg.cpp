#include "publishing/dialogs/VideoMailDlg.h"

#include <chrono>

#include <QComboBox>
#include <QLabel>

#include "common/ProductRegistry.h"
#include "platform/ui/MessageBox.h"
#include "publishing/ProductValues.h"
#include "publishing/dialogs/DialogHelp.h"
#include "response/mailer/SmtpMailer.h"

using namespace platform;

namespace {

constexpr char kVideoEmailKey[] = "\\VideoEmail";

std::uint32_t SteadyMilliseconds() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

VideoMailSource VideoMailSourceOf(const ThumbItem& item) {
  return {item.kind, item.device, item.input, item.width, item.height, item.path};
}

CVideoMailDlg::CVideoMailDlg(Wnd* mainWindow, IThumbHost& host, VideoMailPage page)
    : Dialog(kTemplateId, mainWindow),
      m_mainWindow(mainWindow),
      m_host(host),
      m_page(std::move(page)),
      m_clipDir(ReadProductText("", "Clip Dir", "")),
      m_gateway(VideoMailGateway::FromSettings()),
      m_clock(SteadyMilliseconds) {
  CRegKeyEntry key;
  OpenProductSubkey(kVideoEmailKey, true, key);
  Map(this)
      .Notify(kTo, EN_CHANGE, &CVideoMailDlg::OnToChange)
      .Notify(kMessage, EN_CHANGE, &CVideoMailDlg::OnMessageChange)
      .Notify(kSource, CBN_SELCHANGE, &CVideoMailDlg::OnSourceChange)
      .Notify(kHelp, BN_CLICKED, &CVideoMailDlg::OnHelp)
      .Message(WM_HELP, &CVideoMailDlg::OnHelpKey);
}

BOOL CVideoMailDlg::OnInitDialog() {
  m_thumbs.Init(GetDlgItemAs<QLabel>(kPreview), GetDlgItemAs<QComboBox>(kSource), this);
  m_thumbs.Fill(m_host);
  m_thumbs.UpdateColors();
  if (auto* combo = GetDlgItemAs<QComboBox>(kSource)) combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
  m_thumbs.ShowSelection();
  CheckRadioButton(kAutomaticPlay, kClickToPlay, kClickToPlay);
  SetDlgItemText(kMessage, kInitialMessage);
  m_messageEdited = false;  // the initial text is no message of the user's
  const std::string from = ReadProductText(kVideoEmailKey, "From Field", "");
  SetDlgItemText(kFrom, from.empty() ? kDefaultFrom : from);
  OnToChange();
  return TRUE;
}

void CVideoMailDlg::OnToChange() { EnableDlgItem(IDOK, !GetDlgItemText(kTo).empty()); }

void CVideoMailDlg::OnMessageChange() { m_messageEdited = true; }

void CVideoMailDlg::OnSourceChange() { m_thumbs.ShowSelection(); }

std::string CVideoMailDlg::BuildMailHtml() {
  const ThumbItem* item = m_thumbs.Selected();
  if (!item) return {};
  const std::string message = m_messageEdited ? GetDlgItemText(kMessage) : std::string();
  return BuildVideoMailHtml(m_host.InstallFolder(), VideoMailSourceOf(*item), m_clipDir, EscapeMailText(message),
                            IsDlgButtonChecked(kAutomaticPlay) == BST_CHECKED, m_page);
}

void CVideoMailDlg::OnOK() {
  const std::string html = BuildMailHtml();
  CSmtpMailer mailer;
  const std::string from = GetDlgItemText(kFrom);
  mailer.SetSender(from);
  mailer.SetTo(GetDlgItemText(kTo));
  mailer.SetSubject(GetDlgItemText(kSubject));
  std::string error;
  if (SendVideoMail(mailer, html, m_gateway, m_clock(), &error) != 0) {
    MessageBox(this, error, kErrorCaption, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  MessageBox(this, kSentText, kSentCaption, MB_OK | MB_ICONINFORMATION);
  if (!from.empty()) WriteProductStringCreate(kVideoEmailKey, "From Field", from.c_str());
  EndDialog(IDOK);
}

void CVideoMailDlg::OnHelp() { PostHelpTopic(m_mainWindow, kHelpTopic); }

LRESULT CVideoMailDlg::OnHelpKey(WPARAM, LPARAM) {
  OnHelp();
  return TRUE;
}

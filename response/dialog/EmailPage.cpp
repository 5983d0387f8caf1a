/*
 * Edits the e-mail action of one profile. The constructor loads the record into m_settings,
 * OnInitDialog copies it to the controls, and FieldSettings builds a separate copy from the
 * controls for both Test and save. So m_settings holds what was last loaded or saved, not what is
 * being typed. Edits of the sender, recipient or server go to the base's validation, which decides
 * on the Test button and on the page's validity.
 */
#include "response/dialog/EmailPage.h"

#include <QApplication>
#include <QLineEdit>

#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "response/EmailAction.h"

using namespace platform;

namespace {
constexpr int kActiveBox = 1005;
constexpr int kWaitField = 1022;
constexpr int kServerField = 1023;
constexpr int kFromField = 1010;
constexpr int kToField = 1007;
constexpr int kSubjectField = 1012;
constexpr int kMessageField = 1009;
constexpr int kPortField = 1025;
constexpr int kAttachBox = 1008;
constexpr int kTestButton = 1006;

std::string Text(UINT id, const std::string& fallback) {
  std::string text;
  return LoadString(id, &text) ? text : fallback;
}

// A value below 1 is replaced by kDefaultEmailPort: 0 or -5 becomes the default, 587 stays 587.
int PortFromField(const std::string& text) {
  const std::int32_t port = LeadingInteger(text);
  return port < 1 ? static_cast<int>(kDefaultEmailPort) : port;
}
}  // namespace

CSmtpMailerTexts MailerTexts() {
  // The structure starts with the mailer's own wording, and each text is passed as its own
  // fallback, so a string the table lacks leaves that wording in place.
  CSmtpMailerTexts texts;
  texts.openAttachment = Text(2028, texts.openAttachment);
  texts.readAttachment = Text(2029, texts.readAttachment);
  texts.connect = Text(2030, texts.connect);
  texts.sender = Text(2031, texts.sender);
  texts.recipient = Text(2032, texts.recipient);
  texts.text = Text(2033, texts.text);
  texts.sendError = Text(2023, texts.sendError);
  texts.caption = Text(2024, texts.caption);
  return texts;
}

void ShowMailerMessage(const std::string& text, const std::string& caption) {
  MessageBox(text, caption, MB_OK | MB_ICONINFORMATION);
}

CEmailPage::CEmailPage(CResponseDlg* owner, int profileId)
    : CExtPropPage(Ids{108, kActiveBox, kWaitField, kHelpResponseEmail}, owner, ResponseAction::Email, profileId) {
  Map(this)
      .Notify(kFromField, EN_CHANGE, &CEmailPage::OnRequiredChanged)
      .Notify(kToField, EN_CHANGE, &CEmailPage::OnRequiredChanged)
      .Notify(kServerField, EN_CHANGE, &CEmailPage::OnRequiredChanged)
      .Notify(kTestButton, BN_CLICKED, &CEmailPage::OnTest);
  // Called here and not in the base constructor, because it uses ResetValues and ReadValues: they
  // are pure virtual in the base, and m_settings does not exist until the base is built.
  LoadProfile();
}

// No prompt text stands in for a value: the prompts are the fields' placeholders.
void CEmailPage::ResetValues() { m_settings = EmailSettings{}; }

void CEmailPage::ReadValues(CRegKeyEntry& key) { ReadEmail(key, m_settings); }

BOOL CEmailPage::OnInitDialog() {
  // The base goes first: it sets the active box, which BoxChecked() reads further down.
  CExtPropPage::OnInitDialog();
  CheckDlgButton(kAttachBox, m_settings.attach ? BST_CHECKED : BST_UNCHECKED);
  const std::pair<int, UINT> prompts[] = {{kServerField, 2025}, {kFromField, 2026}, {kToField, 2027}};
  for (const auto& [field, text] : prompts) {
    if (auto* edit = GetDlgItemAs<QLineEdit>(field)) edit->setPlaceholderText(QString::fromStdString(LoadString(text)));
  }
  SetDlgItemText(kMessageField, m_settings.message);
  SetDlgItemText(kToField, m_settings.sendTo);
  SetDlgItemText(kFromField, m_settings.from);
  SetDlgItemText(kServerField, m_settings.server);
  SetDlgItemText(kSubjectField, m_settings.subject);
  SetDlgItemInt(kPortField, m_settings.port, false);
  // Comes after the fields are filled, because the validation inside reads the sender, recipient
  // and server back from the controls.
  EnableControls(BoxChecked());
  if (!m_settings.canAttach) {
    EnableDlgItem(kAttachBox, false);
    if (QWidget* attach = GetDlgItem(kAttachBox)) attach->hide();
  }
  return TRUE;
}

void CEmailPage::EnableControls(bool on) {
  // The base switches every id of Fields(), the attach box among them, so the correction for
  // canAttach has to follow it.
  CExtPropPage::EnableControls(on);
  // The attach box stays off while the detector offers no picture.
  if (!m_settings.canAttach) EnableDlgItem(kAttachBox, false);
}

bool CEmailPage::Filled() const {
  return !GetDlgItemText(kFromField).empty() && !GetDlgItemText(kToField).empty() &&
         !GetDlgItemText(kServerField).empty();
}

std::vector<int> CEmailPage::Fields() const {
  return {kAttachBox, kMessageField, kToField, kFromField, kServerField, kSubjectField, kPortField, kWaitField};
}

int CEmailPage::TestButton() const { return kTestButton; }

std::vector<int> CEmailPage::TooltipControls() const {
  return {kToField, kMessageField, kFromField, kSubjectField, kServerField};
}

EmailSettings CEmailPage::FieldSettings() const {
  // Starting from m_settings keeps the members that have no control here, such as canAttach, at
  // their loaded values.
  EmailSettings settings = m_settings;
  settings.server = GetDlgItemText(kServerField);
  settings.from = GetDlgItemText(kFromField);
  settings.sendTo = GetDlgItemText(kToField);
  settings.subject = GetDlgItemText(kSubjectField);
  settings.message = GetDlgItemText(kMessageField);
  settings.port = static_cast<DWORD>(PortFromField(GetDlgItemText(kPortField)));
  settings.attach = IsDlgButtonChecked(kAttachBox) == BST_CHECKED;
  return settings;
}

bool CEmailPage::SaveProfile() {
  // The base writes the delay with a key object of its own, which is gone before the next one is
  // made. The save is thus two separate steps: when the second fails, the delay stays written.
  if (!CExtPropPage::SaveProfile()) return false;
  CProfileKey key(KeyWaitMs());
  if (!CreateProfileKey(key)) return false;
  const bool active = BoxChecked();
  const EmailSettings settings = FieldSettings();
  if (WriteEmail(key.Key(), active, settings) != ERROR_SUCCESS) return false;
  // Memory follows the record only after the write has succeeded. The dialog asks IsActive() right
  // after saving to build the description, so a failed page still reports its former state.
  m_active = active;
  m_settings = settings;
  return true;
}

void CEmailPage::OnTest() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Sends what is on screen, saved or not. The result is kept so that the wait cursor is taken
  // back before the success box opens.
  const int result = SendTestEmail(FieldSettings(), m_ownerName, ShowMailerMessage, MailerTexts());
  QApplication::restoreOverrideCursor();
  if (result == SMTP_OK) MessageBox(LoadString(2006), LoadString(2007), MB_OK | MB_ICONINFORMATION);
}

/*
 * Edits the upload action of one profile and words the result of its test. Values go from the
 * record to m_settings, then to the controls, and come back through FieldSettings, which serves
 * both Test and save. Which controls are enabled and whether OK is allowed is left to the base,
 * which asks this page for its fields and for Filled().
 */
#include "response/dialog/FtpPage.h"

#include <QApplication>

#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

using namespace platform;

namespace {
constexpr int kActiveBox = 1010;
constexpr int kWaitField = 1019;
constexpr int kServerField = 1013;
constexpr int kFolderField = 1014;
constexpr int kUserField = 1016;
constexpr int kPasswordField = 1015;
constexpr int kPortField = 1026;
constexpr int kTestButton = 1011;
constexpr std::size_t kMaxErrorText = 256;

UINT CodeText(int code) {
  switch (code) {
    case kFtpNoDirectory: return 2014;
    case kFtpCannotWrite: return 2015;
    case kFtpCannotRemove: return 2016;
    // Takes every code without a text of its own. FtpTestReport deals with success and internet
    // errors before it asks here.
    default: return 2017;
  }
}
}  // namespace

std::string FtpTestReport(const FtpOutcome& outcome) {
  if (outcome.code == kFtpOk) return LoadString(2013);
  std::string reason = outcome.code == kFtpInternetError ? outcome.inet.text : LoadString(CodeText(outcome.code));
  // The limit is applied before the reason is inserted, so it bounds the reason alone and the
  // words around it stay whole.
  if (reason.size() > kMaxErrorText) reason.resize(kMaxErrorText);
  std::string text = LoadString(2011);
  // The reason is put in by plain replacement, so a "%" inside it has no special meaning. If the
  // text has no "%s", it is shown without the reason.
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, reason);
  return text;
}

CFtpPage::CFtpPage(CResponseDlg* owner, int profileId)
    : CExtPropPage(Ids{109, kActiveBox, kWaitField, kHelpResponseFtp}, owner, ResponseAction::Ftp, profileId) {
  Map(this)
      .Notify(kServerField, EN_CHANGE, &CFtpPage::OnRequiredChanged)
      .Notify(kFolderField, EN_CHANGE, &CFtpPage::OnRequiredChanged)
      .Notify(kTestButton, BN_CLICKED, &CFtpPage::OnTest);
  LoadProfile();
}

void CFtpPage::ResetValues() { m_settings = FtpSettings{}; }

void CFtpPage::ReadValues(CRegKeyEntry& key) { ReadFtp(key, m_settings); }

BOOL CFtpPage::OnInitDialog() {
  CExtPropPage::OnInitDialog();
  EnableControls(m_active);
  SetDlgItemText(kServerField, m_settings.server);
  SetDlgItemText(kFolderField, m_settings.directory);
  SetDlgItemText(kUserField, m_settings.username);
  SetDlgItemText(kPasswordField, m_settings.password);
  SetDlgItemInt(kPortField, m_settings.port, false);
  return TRUE;
}

// Only the server is required: an empty folder, user or password blocks neither Test nor OK.
bool CFtpPage::Filled() const { return !GetDlgItemText(kServerField).empty(); }
std::vector<int> CFtpPage::Fields() const {
  return {kServerField, kFolderField, kUserField, kPasswordField, kPortField, kWaitField};
}
int CFtpPage::TestButton() const { return kTestButton; }

FtpSettings CFtpPage::FieldSettings() const {
  // Starts from the defaults, not from m_settings as the e-mail page does, so a member without a
  // control here would be saved with its default.
  FtpSettings settings;
  settings.server = GetDlgItemText(kServerField);
  settings.directory = GetDlgItemText(kFolderField);
  settings.username = GetDlgItemText(kUserField);
  settings.password = GetDlgItemText(kPasswordField);
  const std::int32_t port = LeadingInteger(GetDlgItemText(kPortField));
  // 0 or a negative number becomes kDefaultFtpPort; 2121 stays 2121.
  settings.port = port < 1 ? kDefaultFtpPort : static_cast<DWORD>(port);
  return settings;
}

bool CFtpPage::SaveProfile() {
  if (!CExtPropPage::SaveProfile()) return false;
  CProfileKey key(KeyWaitMs());
  if (!CreateProfileKey(key)) return false;
  const bool active = BoxChecked();
  const FtpSettings settings = FieldSettings();
  // The delay has been written by the base at this point and stays so if this write fails;
  // m_active and m_settings then keep their former values.
  if (WriteFtp(key.Key(), active, settings) != ERROR_SUCCESS) return false;
  m_active = active;
  m_settings = settings;
  return true;
}

void CFtpPage::OnTest() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const FtpOutcome outcome = RunFtpTest(FieldSettings());
  QApplication::restoreOverrideCursor();
  // One box reports success and failure alike, opened once the wait cursor is gone.
  MessageBox(FtpTestReport(outcome), LoadString(2012), MB_OK | MB_ICONINFORMATION);
}

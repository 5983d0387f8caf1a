/*
 * Edits one profile's program path and parameters, and can start that program as a test. The
 * constructor connects the control notifications and loads the stored values into m_settings and
 * m_active; OnInitDialog later copies them into the controls. From then on the controls hold the
 * user's edits, and FieldSettings is the one place that reads them back, for both SaveProfile and
 * OnTest. The members change again only after a successful save.
 */
#include "response/dialog/RunProgPage.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "response/dialog/FileBrowse.h"
#include "response/ProgramAction.h"

using namespace platform;

namespace {
constexpr int kActiveBox = 1015;
constexpr int kWaitField = 1021;
constexpr int kPathField = 1017;
constexpr int kBrowseButton = 1016;
constexpr int kParametersField = 1018;
constexpr int kTestButton = 1014;
// Where the programs of the system are (the original opened its Windows folder).
constexpr char kProgramFolder[] = "/usr/bin";
}  // namespace

CRunProgPage::CRunProgPage(CResponseDlg* owner, int profileId)
    : CExtPropPage(Ids{110, kActiveBox, kWaitField, 0}, owner, ResponseAction::Program, profileId) {
  Map(this)
      .Notify(kPathField, EN_CHANGE, &CRunProgPage::OnRequiredChanged)
      .Notify(kBrowseButton, BN_CLICKED, &CRunProgPage::OnBrowse)
      .Notify(kTestButton, BN_CLICKED, &CRunProgPage::OnTest);
  // Virtual calls made while the base constructor runs would not reach this class's ResetValues
  // and ReadValues; from here they do.
  LoadProfile();
}

void CRunProgPage::ResetValues() { m_settings = ProgramSettings{}; }

void CRunProgPage::ReadValues(CRegKeyEntry& key) { ReadProgram(key, m_settings); }

// The base page initialises first, then the fields are filled, and the enabling comes last from
// the loaded m_active.
BOOL CRunProgPage::OnInitDialog() {
  CExtPropPage::OnInitDialog();
  SetDlgItemText(kPathField, m_settings.path);
  SetDlgItemText(kParametersField, m_settings.parameters);
  EnableControls(m_active);
  return TRUE;
}

// Only the path is required; a program may be started without parameters.
bool CRunProgPage::Filled() const { return !GetDlgItemText(kPathField).empty(); }
std::vector<int> CRunProgPage::Fields() const { return {kPathField, kParametersField, kBrowseButton, kWaitField}; }
int CRunProgPage::TestButton() const { return kTestButton; }
std::vector<int> CRunProgPage::TooltipControls() const { return {kPathField, kParametersField}; }

ProgramSettings CRunProgPage::FieldSettings() const {
  return ProgramSettings{GetDlgItemText(kPathField), GetDlgItemText(kParametersField)};
}

// Writes the base part first, then the program values. Each failure returns before m_active and
// m_settings are assigned, so they keep describing the last successful load or save.
bool CRunProgPage::SaveProfile() {
  if (!CExtPropPage::SaveProfile()) return false;
  CProfileKey key(KeyWaitMs());
  if (!CreateProfileKey(key)) return false;
  const bool active = BoxChecked();
  const ProgramSettings settings = FieldSettings();
  if (WriteProgram(key.Key(), active, settings) != ERROR_SUCCESS) return false;
  m_active = active;
  m_settings = settings;
  return true;
}

void CRunProgPage::OnBrowse() {
  const std::string chosen =
      BrowseForFile(Widget(), GetDlgItemText(kPathField), kProgramFolder,
                    {QtFileFilter(LoadString(2021), "*"), QtFileFilter(LoadString(2002), "*")});
  // An empty result means nothing was chosen, so the path typed before stays.
  if (!chosen.empty()) SetDlgItemText(kPathField, chosen);
}

// Starts what the fields show now, saved or not, and reports only a failed start.
void CRunProgPage::OnTest() {
  const LONG code = StartProgram(FieldSettings());
  if (code != ERROR_SUCCESS) MessageBox(SystemErrorText(code), LoadString(2022), MB_OK | MB_ICONEXCLAMATION);
}

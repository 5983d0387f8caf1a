/*
 * Edits the sound action's file and repeat count on a property page. Stored values are read into
 * m_settings, shown by OnInitDialog and taken back from the controls by SaveProfile. Browse and
 * Test work on the text in the file field, so a file can be tried before it is saved.
 */
#include "response/dialog/AudioPage.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "common/ProductRegistry.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"
#include "response/dialog/FileBrowse.h"
#include "response/SoundAction.h"

using namespace platform;

namespace {
constexpr int kActiveBox = 1004;
constexpr int kWaitField = 1020;
constexpr int kFileField = 1000;
constexpr int kBrowseButton = 1001;
constexpr int kRepeatField = 1003;
constexpr int kTestButton = 1002;
}  // namespace

CAudioPage::CAudioPage(CResponseDlg* owner, int profileId)
    : CExtPropPage(Ids{106, kActiveBox, kWaitField, kHelpResponseAudio}, owner, ResponseAction::Sound, profileId) {
  Map(this)
      .Notify(kFileField, EN_CHANGE, &CAudioPage::OnRequiredChanged)
      .Notify(kBrowseButton, BN_CLICKED, &CAudioPage::OnBrowse)
      .Notify(kTestButton, BN_CLICKED, &CAudioPage::OnTest);
  // Called in this constructor's body because virtual calls reach this class's overrides only once
  // the base constructor is done.
  LoadProfile();
}

void CAudioPage::ResetValues() { m_settings = SoundSettings{}; }

void CAudioPage::ReadValues(CRegKeyEntry& key) { ReadSound(key, m_settings); }

BOOL CAudioPage::OnInitDialog() {
  CExtPropPage::OnInitDialog();
  if (auto* repeat = GetDlgItemAs<QLineEdit>(kRepeatField)) {
    // The pattern also accepts an empty field, which LeadingInteger reads as 0, a count that plays
    // nothing. The line edit is the validator's parent and deletes it.
    repeat->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), repeat));
  }
  SetDlgItemText(kFileField, m_settings.file);
  SetDlgItemInt(kRepeatField, static_cast<UINT>(m_settings.repeatCount));
  EnableControls(m_active);
  return TRUE;
}

// Only the file is required; the repeat count may be left empty.
bool CAudioPage::Filled() const { return !GetDlgItemText(kFileField).empty(); }
std::vector<int> CAudioPage::Fields() const { return {kFileField, kBrowseButton, kRepeatField, kWaitField}; }
int CAudioPage::TestButton() const { return kTestButton; }
std::vector<int> CAudioPage::TooltipControls() const { return {kTestButton, kRepeatField}; }

bool CAudioPage::SaveProfile() {
  // The base class saves first, and its failure stops the save before any sound value is written.
  if (!CExtPropPage::SaveProfile()) return false;
  CProfileKey key(KeyWaitMs());
  if (!CreateProfileKey(key)) return false;
  const bool active = BoxChecked();
  SoundSettings settings{GetDlgItemText(kFileField), LeadingInteger(GetDlgItemText(kRepeatField))};
  if (WriteSound(key.Key(), active, settings) != ERROR_SUCCESS) return false;
  // Members change only after the write succeeded, so after a failure they still hold the values
  // from before the save.
  m_active = active;
  m_settings = settings;
  return true;
}

void CAudioPage::OnBrowse() {
  char audioDir[kProductStringMax];
  ReadProductString(nullptr, "Audio Dir", ".", audioDir, sizeof audioDir);
  const std::string chosen = BrowseForFile(Widget(), GetDlgItemText(kFileField), audioDir,
                                           {QtFileFilter(LoadString(2001), "*.wav"), QtFileFilter(LoadString(2002), "*")});
  // An empty result leaves the field's present text alone.
  if (!chosen.empty()) SetDlgItemText(kFileField, chosen);
}

void CAudioPage::OnTest() {
  const std::string path = GetDlgItemText(kFileField);
  switch (TestSound(path)) {
    case SoundTestResult::Played:
      break;
    case SoundTestResult::CannotPlay:
      MessageBox(LoadString(2005), ErrorCaption(), MB_OK | MB_ICONEXCLAMATION);
      break;
    case SoundTestResult::NotFound: {
      std::string text = LoadString(2003);
      const std::size_t at = text.find("%s");
      // Replaces the first "%s" as plain text rather than through a format call, so percent signs
      // in the path are shown as they are. A string without the placeholder is shown unchanged.
      if (at != std::string::npos) text.replace(at, 2, path);
      MessageBox(text, ErrorCaption(), MB_OK | MB_ICONEXCLAMATION);
      break;
    }
  }
}

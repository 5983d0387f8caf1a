/*
 * Shows the catalogue's choices for one camera and turns what the user picks into settings for the
 * caller to store. OnInitDialog loads m_type, fills the controls from the stored choices and then
 * lets UpdateControls set what is enabled; later edits and selections come back to UpdateControls
 * through the notification map. ReadChoices is the one way from the controls to the rules, so
 * enabling and OK judge the same input.
 */
#include "capture/netcam/NetCamSettingsDlg.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "capture/netcam/NetCamSettingsStore.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

using platform::BOOL;

CNetCamSettingsDlg::CNetCamSettingsDlg(std::string sourceKeyPath, std::uint32_t cameraType,
                                       std::uint32_t cameraSubtype, platform::Wnd* parent)
    : Dialog(kTemplateId, parent),
      m_sourceKeyPath(std::move(sourceKeyPath)),
      m_cameraType(cameraType),
      m_cameraSubtype(cameraSubtype) {
  Map(this)
      .Notify(kSizeList, platform::CBN_SELCHANGE, &CNetCamSettingsDlg::UpdateControls)
      .Notify(kQualityList, platform::CBN_SELCHANGE, &CNetCamSettingsDlg::UpdateControls)
      .Notify(kWidthEdit, platform::EN_CHANGE, &CNetCamSettingsDlg::UpdateControls)
      .Notify(kHeightEdit, platform::EN_CHANGE, &CNetCamSettingsDlg::UpdateControls)
      .Notify(kQualityEdit, platform::EN_CHANGE, &CNetCamSettingsDlg::UpdateControls);
}

bool CNetCamSettingsDlg::LoadCameraType() {
  m_type = LoadNetCamCameraType(m_cameraType, m_cameraSubtype);
  return m_type.loaded;
}

// List positions must equal positions in `choices`, because ReadChoices hands the current index
// back as an index into m_type's vectors. The explicit selection also matters for -1, since a
// combo box selects its first item by itself when it is filled.
void CNetCamSettingsDlg::FillList(int id, const std::vector<NetCamChoice>& choices, int selected) {
  auto* list = GetDlgItemAs<QComboBox>(id);
  if (!list) return;
  list->clear();
  for (const NetCamChoice& choice : choices) list->addItem(QString::fromStdString(choice.name));
  list->setCurrentIndex(selected);
}

BOOL CNetCamSettingsDlg::OnInitDialog() {
  const bool loaded = LoadCameraType();
  // Typed numbers go into the request path: digits only.
  for (const int id : {kWidthEdit, kHeightEdit, kQualityEdit}) {
    if (auto* edit = GetDlgItemAs<QLineEdit>(id)) {
      // Up to five digits, and empty is allowed while typing. The edit owns its validator.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), edit));
    }
  }
  // A source key that does not open counts as empty stored choices, so the dialog starts on the
  // first entries.
  const NetCamChoices choices = InitialChoices(m_type, ReadNetCamStoredChoices(m_sourceKeyPath).value_or(NetCamStoredChoices{}));
  FillList(kSizeList, m_type.sizes, choices.size);
  FillList(kQualityList, m_type.qualities, choices.quality);
  // A validator checks typing, not text set by code, so stored numbers are tested here: a stored
  // "|640|4a" shows 640 and an empty height.
  SetDlgItemText(kWidthEdit, IsDigits(choices.width) ? choices.width : "");
  SetDlgItemText(kHeightEdit, IsDigits(choices.height) ? choices.height : "");
  SetDlgItemText(kQualityEdit, IsDigits(choices.qualityText) ? choices.qualityText : "");
  CheckDlgButton(kGrayCheck, choices.gray ? platform::BST_CHECKED : platform::BST_UNCHECKED);
  UpdateControls();
  if (!loaded) {
    std::string text = platform::LoadString(kNoCameraTypeString);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, NetCamCataloguePath());
    platform::MessageBox(this, text, GetWindowText(), platform::MB_OK | platform::MB_ICONEXCLAMATION);
  }
  return TRUE;
}

NetCamChoices CNetCamSettingsDlg::ReadChoices() const {
  NetCamChoices choices;
  // A missing list leaves the index at -1, which means no selection.
  if (auto* list = GetDlgItemAs<QComboBox>(kSizeList)) choices.size = list->currentIndex();
  if (auto* list = GetDlgItemAs<QComboBox>(kQualityList)) choices.quality = list->currentIndex();
  choices.width = GetDlgItemText(kWidthEdit);
  choices.height = GetDlgItemText(kHeightEdit);
  choices.qualityText = GetDlgItemText(kQualityEdit);
  choices.gray = IsDlgButtonChecked(kGrayCheck) == platform::BST_CHECKED;
  return choices;
}

void CNetCamSettingsDlg::UpdateControls() {
  const NetCamControlState state = ControlState(m_type, ReadChoices());
  EnableDlgItem(kSizeList, state.sizeList);
  EnableDlgItem(kQualityList, state.qualityList);
  EnableDlgItem(kGrayCheck, state.grayBox);
  for (const int id : {kWidthEdit, kHeightEdit, kWidthLabel, kHeightLabel}) EnableDlgItem(id, state.sizeEdits);
  for (const int id : {kQualityEdit, kQualityLabel}) EnableDlgItem(id, state.qualityEdit);
  EnableDlgItem(platform::IDOK, state.ok);
}

void CNetCamSettingsDlg::OnOK() {
  m_result = BuildSettings(m_type, ReadChoices());
  // The dialog stays open without a result, so closing through OK implies that Result() holds a
  // value.
  if (!m_result) return;  // OK is disabled whenever this can happen
  EndDialog(platform::IDOK);
}

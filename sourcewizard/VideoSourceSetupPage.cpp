/*
 * Lets the user open the driver's source dialog and then leads back to a test page. The advice
 * text is read from the dialog once, in OnInitDialog, and put back on each activation, because
 * OnVideoSourceSetup may replace it. The button leads to the Video for Windows test, while Next
 * chooses between the two tests by the current device's kind.
 */
#include "sourcewizard/VideoSourceSetupPage.h"

#include "platform/ui/StringTable.h"
#include "sourcewizard/MgrPropSheet.h"
#include "sourcewizard/VideoCapDlg.h"

namespace {

constexpr int kAdvice = 1214;
constexpr int kSetupButton = 1215;

}  // namespace

CMSrcDiagnosticPage2::CMSrcDiagnosticPage2() : PropertyPage(IDD_VFW_SETUP) {
  Map(this).Notify(kSetupButton, platform::BN_CLICKED, &CMSrcDiagnosticPage2::OnVideoSourceSetup);
}

platform::BOOL CMSrcDiagnosticPage2::OnInitDialog() {
  m_initialText = GetDlgItemText(kAdvice);
  return TRUE;
}

platform::BOOL CMSrcDiagnosticPage2::OnSetActive() {
  CMgrPropSheet& sheet = *g_pSheet;
  SetDlgItemText(kAdvice, m_initialText);
  sheet.SetConfiguringTitle(sheet.CurrentDeviceEntry());
  sheet.RestoreLayout(*this);
  sheet.FitPage(*this, {1213, 1214, 1215});
  sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
  for (int id : {platform::ID_WIZBACK, platform::ID_WIZNEXT}) {
    sheet.EnableButton(id, true);
    sheet.ShowButton(id, platform::SW_SHOW);
  }
  sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
  sheet.SetDefaultButton(kSetupButton);
  return TRUE;
}

void CMSrcDiagnosticPage2::OnVideoSourceSetup() {
  const SourceDialogTexts texts{6110, 4060, 6090, 6100, 4060, 6040, 6050, 6140, 6150, 4110};
  bool opened = false;
  // The two results steer different things: the advice changes only if the dialog was shown, while
  // the page changes whenever the capabilities were read, even for a driver without a dialog. On
  // failure the user stays here.
  const bool capabilitiesRead = OpenDriverSourceDialog(this, GetDlgItem(kSetupButton), texts, &opened);
  if (opened) SetDlgItemText(kAdvice, platform::LoadString(2050));
  if (capabilitiesRead) g_pSheet->ShowPage(IDD_VFW_TEST);
}

platform::LRESULT CMSrcDiagnosticPage2::OnWizardNext() {
  return g_pSheet->CurrentIsDirectShow() ? IDD_DSHOW_TEST : IDD_VFW_TEST;
}

platform::BOOL CMSrcDiagnosticPage2::OnQueryCancel() { return g_pSheet->QueryCancel(this, g_pSheet->CurrentHasChanges()); }

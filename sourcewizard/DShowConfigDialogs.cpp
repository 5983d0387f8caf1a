/*
 * Treats the sheet's work area as the stored capture format: OnEditSettings decodes width, height
 * and frame time from it, gives them to the chosen dialog as starting values and encodes the
 * answer into the same bytes. The device name is looked up from the tree's current source at each
 * use instead of being kept.
 */
#include "sourcewizard/DShowConfigDialogs.h"

#include <QComboBox>
#include <QPushButton>

#include "mediasource/CaptureDeviceText.h"
#include "mediasource/PrivateStruct.h"
#include "mediasource/dialogs/SettingsDialogs.h"
#include "sourcewizard/MgrPropSheet.h"

namespace {

constexpr int kEditSettings = 1239;
constexpr int kDialogList = 1240;

std::string CurrentDeviceName() {
  const MediaSourceRecord* current = g_pSheet->Tree().Current();
  // A missing source and a text that yields no DirectShow name both give an empty string.
  return current ? DirectShowNameFromText(current->CaptureDevice.View()).value_or("") : std::string();
}

}  // namespace

CDShowConfigDialogs::CDShowConfigDialogs() : PropertyPage(IDD_DSHOW_SETTINGS) {
  Map(this).Notify(kEditSettings, platform::BN_CLICKED, &CDShowConfigDialogs::OnEditSettings);
}

platform::BOOL CDShowConfigDialogs::OnSetActive() {
  CMgrPropSheet& sheet = *g_pSheet;
  sheet.SetConfiguringTitle(sheet.CurrentDeviceEntry());
  sheet.RestoreLayout(*this);
  sheet.FitPage(*this, {1237, 1238, 1240, 1239});
  // Done on each activation, because the current device may have changed since the last visit.
  ListSettingsDialogs(m_capture, CurrentDeviceName(), GetDlgItemAs<QComboBox>(kDialogList));
  sheet.SetWizardButtons(platform::PSWIZB_BACK | platform::PSWIZB_NEXT);
  sheet.EnableButton(platform::ID_WIZBACK, true);
  sheet.ShowButton(platform::ID_WIZBACK, platform::SW_SHOW);
  sheet.EnableButton(platform::ID_WIZNEXT, true);
  // Next is enabled but hidden, which leaves Back as the visible way out.
  sheet.ShowButton(platform::ID_WIZNEXT, platform::SW_HIDE);
  sheet.ShowButton(platform::ID_WIZFINISH, platform::SW_HIDE);
  sheet.SetDefaultButton(kEditSettings);
  return TRUE;
}

void CDShowConfigDialogs::OnEditSettings() {
  PrivateStructBytes& work = g_pSheet->WorkArea();
  // The device page fills the work area with zeros on Next, so type and subtype are set before the
  // bytes are decoded.
  NormalizePrivateStruct(&work, kDShowPrivate.type, kDShowPrivate.subtype);
  PrivateStructFields format = PrivateStructFields::Decode(work);
  SettingsDialogResult result;
  ShowSettingsDialogByName(m_capture, CurrentDeviceName(), GetDlgItemAs<QComboBox>(kDialogList), Widget(),
                           static_cast<platform::LONG>(format.width), static_cast<platform::LONG>(format.height),
                           static_cast<std::int64_t>(format.avgTimePerFrame), &result);
  // Without a format read back, width, height and frame time stay as they were. Otherwise only
  // these three change, and the other decoded fields are written back as read.
  if (!result.formatRead) return;
  format.width = result.width;
  format.height = result.height;
  format.avgTimePerFrame = result.AvgTimePerFrame;
  format.EncodeInto(work);
}

platform::LRESULT CDShowConfigDialogs::OnWizardNext() {
  return g_pSheet->CurrentIsDirectShow() ? IDD_DSHOW_TEST : IDD_VFW_TEST;
}

platform::BOOL CDShowConfigDialogs::OnQueryCancel() { return g_pSheet->QueryCancel(this, g_pSheet->CurrentHasChanges()); }

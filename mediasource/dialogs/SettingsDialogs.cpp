/*
 * Connects the capture code to the Qt dialogs. InstallSettingsDialogs registers the object whose
 * Show creates the dialog for a type; the two free functions pass a combo box's contents to and
 * from CDShowCapture, using the dialog's name as the key.
 */
#include "mediasource/dialogs/SettingsDialogs.h"

#include <memory>

#include <QComboBox>

#include "mediasource/dialogs/TvTunerDialog.h"
#include "mediasource/dialogs/VideoCrossbarDialog.h"
#include "mediasource/dialogs/VideoFormatDialog.h"
#include "mediasource/dialogs/VideoSourceDialog.h"

bool CSettingsDialogs::Show(int type, platform::VideoDevice& device, QWidget* parent) {
  std::unique_ptr<CDeviceSettingsDialog> dialog;
  switch (type) {
    case kDialogSource: dialog = std::make_unique<CVideoSourceDialog>(device, parent); break;
    case kDialogFormat: dialog = std::make_unique<CVideoFormatDialog>(device, parent); break;
    case kDialogCrossbar: dialog = std::make_unique<CVideoCrossbarDialog>(device, parent); break;
    case kDialogTuner: dialog = std::make_unique<CTvTunerDialog>(device, parent); break;
    default: return false;
  }
  // exec blocks until the dialog closes, and the unique_ptr then destroys it. Values already
  // written with Apply stay on the device even when this returns false after Cancel.
  return dialog->exec() == QDialog::Accepted;
}

void InstallSettingsDialogs() {
  // Static, so the registered address stays valid after the return and repeated calls pass the
  // same one.
  static CSettingsDialogs dialogs;
  CDShowCapture::SetSettingsDialogUi(&dialogs);
}

int ListSettingsDialogs(CDShowCapture& capture, std::string_view displayName, QComboBox* combo) {
  if (combo == nullptr) return 1;
  combo->clear();
  for (const std::string& name : capture.ListSettingsDialogs(displayName)) combo->addItem(QString::fromStdString(name));
  if (combo->count() > 0) combo->setCurrentIndex(0);
  return 1;
}

int ShowSettingsDialogByName(CDShowCapture& capture, std::string_view displayName, QComboBox* combo, QWidget* parent,
                             platform::LONG width, platform::LONG height, std::int64_t avgTimePerFrame,
                             SettingsDialogResult* result) {
  // Cleared before the early return, so a missing list never leaves old values in the caller's
  // result.
  if (result != nullptr) *result = {};
  if (combo == nullptr) return 1;
  // With an empty list this is an empty string, which is still passed on.
  const std::string selected = combo->currentText().toStdString();
  return capture.ShowSettingsDialogByName(displayName, selected, parent, width, height, avgTimePerFrame, result);
}

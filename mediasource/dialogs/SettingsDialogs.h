#pragma once
// The Qt side of the capture graph's settings dialogs: CSettingsDialogs opens the generated
// dialog of a type for a device, and the two helpers fill a drop-down list with the dialogs a
// device offers and open the one selected in it. GUI thread only.

#include <string_view>

#include "mediasource/DShowCapture.h"
#include "mediasource/SettingsDialogUi.h"

class QComboBox;
class QWidget;

class CSettingsDialogs final : public CSettingsDialogUi {
 public:
  // Runs CVideoSourceDialog, CVideoFormatDialog, CVideoCrossbarDialog or CTvTunerDialog for
  // the type modally; true when the user left it with OK. False for another type.
  bool Show(int type, platform::VideoDevice& device, QWidget* parent) override;
};

// Makes the process's CDShowCapture objects open their dialogs through a CSettingsDialogs
// that lives as long as the process. Idempotent.
void InstallSettingsDialogs();

// Empties the list and fills it with the names of the dialogs the device offers
// (CDShowCapture::ListSettingsDialogs), the first selected. Always 1.
int ListSettingsDialogs(CDShowCapture& capture, std::string_view displayName, QComboBox* combo);
// Opens the dialog selected in the list (CDShowCapture::ShowSettingsDialogByName) on the
// device with that format. Always 1.
int ShowSettingsDialogByName(CDShowCapture& capture, std::string_view displayName, QComboBox* combo, QWidget* parent,
                             platform::LONG width, platform::LONG height, std::int64_t avgTimePerFrame,
                             SettingsDialogResult* result);

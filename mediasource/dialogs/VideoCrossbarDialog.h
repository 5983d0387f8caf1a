#pragma once
// "Video Crossbar...": which of the device's inputs (camera, composite, S-video, television)
// feeds the picture. The list is named "input"; an item's data is the input's index.

#include "mediasource/dialogs/DeviceSettingsDialog.h"

class QComboBox;

class CVideoCrossbarDialog final : public CDeviceSettingsDialog {
 public:
  CVideoCrossbarDialog(platform::VideoDevice& device, QWidget* parent);
  // Selects the chosen input. False when the device refuses or streams elsewhere.
  bool Apply() override;

 private:
  QComboBox* m_inputs = nullptr;
};

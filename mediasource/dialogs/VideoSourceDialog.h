#pragma once
// "Video Source...": one row per control of the device (brightness, contrast, white balance,
// power-line frequency, ...): a slider with a number for integers, a check box for switches,
// a list for menus, a button for actions. Read-only and inactive controls are shown disabled.
// Widgets are named "control-<id>" (decimal), so tests and scripts can find them.

#include <vector>

#include "mediasource/dialogs/DeviceSettingsDialog.h"
#include "platform/video/VideoDevice.h"

class QFormLayout;

class CVideoSourceDialog final : public CDeviceSettingsDialog {
 public:
  CVideoSourceDialog(platform::VideoDevice& device, QWidget* parent);
  // Sets every control whose value was changed; refreshes which controls are active (an
  // automatic mode switched off frees its manual control).
  bool Apply() override;

 private:
  struct Row {
    platform::VideoControl control;
    QWidget* editor = nullptr;  // the widget that holds the value
    std::int32_t value = 0;     // the device's value when last read
    std::int32_t shown = 0;     // what the editor showed then (a value off the menu shows the first entry)
  };

  std::int32_t EditorValue(const Row& row) const;
  void RefreshActive();

  std::vector<Row> m_rows;
};

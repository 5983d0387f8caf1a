#pragma once
// "TV Tuner...": the channel frequency of the device's tuner (in MHz, in the tuner's range),
// the analogue standard, and the signal strength. Widgets "frequency" (a QDoubleSpinBox),
// "standard" (item data: the standard's id as qulonglong) and "signal".

#include "mediasource/dialogs/DeviceSettingsDialog.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;

class CTvTunerDialog final : public CDeviceSettingsDialog {
 public:
  CTvTunerDialog(platform::VideoDevice& device, QWidget* parent);
  // Tunes to the frequency and sets the standard. False when the device refuses either.
  bool Apply() override;

 private:
  void ShowSignal();

  std::uint32_t m_tuner = 0;
  bool m_hasTuner = false;
  QDoubleSpinBox* m_frequency = nullptr;
  QComboBox* m_standards = nullptr;
  QLabel* m_signal = nullptr;
};

#pragma once
// "Video Format...": the frame size (every size the device delivers in any of its formats)
// and the frame rate (every rate it has at that size). Apply sets both; the device picks the
// native format that gives them. The lists are named "size" and "rate"; a size's item data is
// a QSize, a rate's a QPoint(numerator, denominator) of the frame interval.

#include <vector>

#include "mediasource/dialogs/DeviceSettingsDialog.h"
#include "platform/video/VideoDevice.h"

class QComboBox;

class CVideoFormatDialog final : public CDeviceSettingsDialog {
 public:
  CVideoFormatDialog(platform::VideoDevice& device, QWidget* parent);
  // Sets the chosen size and rate. False when the device refuses them or streams elsewhere.
  bool Apply() override;

  // The sizes offered for these ranges: discrete sizes as they are, and for a stepwise range
  // the usual camera sizes inside it plus its largest; largest first, no repeats.
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> OfferedSizes(
      const std::vector<platform::FrameSizeRange>& ranges);
  // The intervals offered for these ranges: discrete ones as they are, for a range the usual
  // rates inside it; fastest first, no repeats.
  static std::vector<platform::FrameInterval> OfferedIntervals(const std::vector<platform::FrameIntervalRange>& ranges);

 private:
  void FillRates();

  QComboBox* m_sizes = nullptr;
  QComboBox* m_rates = nullptr;
  platform::StreamFormat m_current;
};

/*
 * Edits a tuner's frequency and the device's analogue standard. The constructor looks for the
 * first usable tuner and preselects what the device reports; Apply writes both values and reads
 * the signal again. Frequencies are Hz at the device and MHz on the page.
 */
#include "mediasource/dialogs/TvTunerDialog.h"

#include <cmath>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>

#include "platform/video/VideoDevice.h"

using platform::VideoResult;

CTvTunerDialog::CTvTunerDialog(platform::VideoDevice& device, QWidget* parent)
    : CDeviceSettingsDialog(device, "TV Tuner", parent) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  m_frequency = new QDoubleSpinBox(page);
  m_frequency->setObjectName("frequency");
  // Four decimals are needed to show the 0.0625 step exactly.
  m_frequency->setDecimals(4);
  m_frequency->setSingleStep(0.0625);
  m_frequency->setSuffix(" MHz");
  m_standards = new QComboBox(page);
  m_standards->setObjectName("standard");
  m_signal = new QLabel(page);
  m_signal->setObjectName("signal");
  form->addRow("Frequency:", m_frequency);
  form->addRow("Standard:", m_standards);
  form->addRow("Signal:", m_signal);
  SetPage(page);

  // Takes the first tuner input whose tuner the device can also describe; without one, m_hasTuner
  // stays false and Apply leaves the frequency alone.
  for (const platform::VideoInput& input : device.Inputs()) {
    if (input.type == platform::InputType::Tuner && device.Tuner(input.tuner)) {
      m_tuner = input.tuner;
      m_hasTuner = true;
      break;
    }
  }
  if (const auto tuner = m_hasTuner ? device.Tuner(m_tuner) : std::nullopt) {
    // The range must come before the value, because the spin box clamps to its range.
    m_frequency->setRange(static_cast<double>(tuner->minFrequencyHz) / 1e6, static_cast<double>(tuner->maxFrequencyHz) / 1e6);
    std::uint64_t hz = 0;
    if (device.GetFrequency(m_tuner, hz) == VideoResult::Ok) m_frequency->setValue(static_cast<double>(hz) / 1e6);
  } else {
    m_frequency->setEnabled(false);
  }
  std::uint64_t current = 0;
  device.GetStandard(current);
  for (const platform::VideoStandard& s : device.Standards()) {
    m_standards->addItem(QString::fromUtf8(s.name.c_str()), QVariant::fromValue<qulonglong>(s.id));
    // The current standard must lie wholly within the entry's bits: current 0x3 matches 0x7 but
    // not 0x1. If several entries match, the last wins; if current is 0, the first entry stays
    // selected.
    if ((s.id & current) != 0 && (current & ~s.id) == 0) m_standards->setCurrentIndex(m_standards->count() - 1);
  }
  m_standards->setEnabled(m_standards->count() > 0);
  ShowSignal();
}

void CTvTunerDialog::ShowSignal() {
  const auto tuner = m_hasTuner ? Device().Tuner(m_tuner) : std::nullopt;
  // Scales 0 to 65535 to a percentage in whole numbers: 32768 gives 50.
  m_signal->setText(tuner ? QString("%1%").arg(tuner->signal * 100 / 65535) : QString("No tuner"));
}

bool CTvTunerDialog::Apply() {
  bool ok = true;
  if (m_hasTuner) {
    // Rounds rather than truncates, so 55.25 MHz gives 55250000 Hz even if the product falls
    // slightly short.
    const auto hz = static_cast<std::uint64_t>(std::llround(m_frequency->value() * 1e6));
    if (Device().SetFrequency(m_tuner, hz) != VideoResult::Ok) ok = false;
  }
  // Tried even when the frequency was refused, so one failure does not block the other setting.
  if (m_standards->count() > 0 &&
      Device().SetStandard(m_standards->currentData().value<qulonglong>()) != VideoResult::Ok)
    ok = false;
  ShowSignal();
  SetStatus(ok ? QString() : "The device did not take these settings.");
  return ok;
}

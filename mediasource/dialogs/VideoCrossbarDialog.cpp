/*
 * Lists the device's inputs with the current one preselected, and switches to the chosen one in
 * Apply.
 */
#include "mediasource/dialogs/VideoCrossbarDialog.h"

#include <QComboBox>
#include <QFormLayout>

#include "platform/video/VideoDevice.h"

CVideoCrossbarDialog::CVideoCrossbarDialog(platform::VideoDevice& device, QWidget* parent)
    : CDeviceSettingsDialog(device, "Video Crossbar", parent) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  m_inputs = new QComboBox(page);
  m_inputs->setObjectName("input");
  form->addRow("Video input:", m_inputs);
  SetPage(page);
  std::uint32_t current = 0;
  device.GetInput(current);
  for (const platform::VideoInput& input : device.Inputs()) {
    // The device's own index travels as item data, since it need not equal the position in the
    // list.
    m_inputs->addItem(QString::fromUtf8(input.name.c_str()), input.index);
    if (input.index == current) m_inputs->setCurrentIndex(m_inputs->count() - 1);
  }
}

bool CVideoCrossbarDialog::Apply() {
  // Without inputs there is nothing to set, and returning true lets OK close the dialog.
  if (m_inputs->count() == 0) return true;
  const platform::VideoResult r = Device().SelectInput(m_inputs->currentData().toUInt());
  if (r == platform::VideoResult::Ok) {
    SetStatus({});
    return true;
  }
  // A busy device gets its own message, because the same choice may succeed later.
  SetStatus(r == platform::VideoResult::Busy ? "The device is in use; the input cannot change now."
                                             : "The device did not take this input.");
  return false;
}

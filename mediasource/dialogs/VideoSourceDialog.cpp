/*
 * Builds one editor for each control the device reports and writes back only those the user
 * changed. Each Row ties the device's description of a control to its widget and to the value last
 * shown, which Apply compares with the editor. Buttons bypass Apply and act at once. RefreshActive
 * rereads the descriptions after construction and after each Apply, because setting one control
 * can enable or disable another.
 */
#include "mediasource/dialogs/VideoSourceDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>

using platform::ControlType;
using platform::VideoResult;

namespace {

QString ControlName(std::uint32_t id) { return QString("control-%1").arg(id); }

}  // namespace

CVideoSourceDialog::CVideoSourceDialog(platform::VideoDevice& device, QWidget* parent)
    : CDeviceSettingsDialog(device, "Video Source", parent) {
  auto* page = new QWidget;
  auto* form = new QFormLayout(page);
  for (const platform::VideoControl& c : device.Controls()) {
    Row row;
    row.control = c;
    // Starts from the default; a button is not asked for a value and keeps it.
    row.value = c.defaultValue;
    if (c.type != ControlType::Button) device.GetControl(c.id, row.value);
    const QString label = QString::fromUtf8(c.name.c_str());
    switch (c.type) {
      case ControlType::Integer: {
        auto* box = new QWidget(page);
        auto* line = new QHBoxLayout(box);
        line->setContentsMargins(0, 0, 0, 0);
        auto* slider = new QSlider(Qt::Horizontal, box);
        auto* spin = new QSpinBox(box);
        slider->setRange(c.minimum, c.maximum);
        slider->setSingleStep(c.step);
        // A tenth of the range, but at least one step: 0 to 255 with step 1 gives 25, while 0 to 5
        // would give 0 and so uses 1.
        slider->setPageStep(std::max(c.step, (c.maximum - c.minimum) / 10));
        spin->setRange(c.minimum, c.maximum);
        spin->setSingleStep(c.step);
        slider->setValue(row.value);
        spin->setValue(row.value);
        spin->setObjectName(ControlName(c.id));
        // Slider and spin box follow each other without looping, because setValue emits
        // valueChanged only when the value really changes.
        connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
        connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
        line->addWidget(slider, 1);
        line->addWidget(spin);
        form->addRow(label, box);
        row.editor = spin;
        break;
      }
      case ControlType::Boolean: {
        auto* check = new QCheckBox(page);
        check->setChecked(row.value != 0);
        check->setObjectName(ControlName(c.id));
        form->addRow(label, check);
        row.editor = check;
        break;
      }
      case ControlType::Menu:
      case ControlType::IntegerMenu: {
        auto* combo = new QComboBox(page);
        for (const platform::ControlMenuItem& item : c.menu) {
          combo->addItem(QString::fromUtf8(item.name.c_str()), item.index);
          // Menu indices may have gaps, so the index is compared, not the position: with items 0,
          // 1 and 3, value 3 selects position 2.
          if (item.index == row.value) combo->setCurrentIndex(combo->count() - 1);
        }
        combo->setObjectName(ControlName(c.id));
        form->addRow(label, combo);
        row.editor = combo;
        break;
      }
      case ControlType::Button: {
        auto* button = new QPushButton(label, page);
        button->setObjectName(ControlName(c.id));
        // Copied for the lambda, since the loop's reference c is no longer valid when the button
        // is pressed.
        const std::uint32_t id = c.id;
        // An action happens when pressed, not on Apply.
        connect(button, &QPushButton::clicked, this, [this, id] { Device().SetControl(id, 1); });
        form->addRow(QString(), button);
        row.editor = button;
        break;
      }
    }
    // Taken from the editor rather than from row.value, because the editor may clamp: a value of
    // 300 in a range up to 255 shows as 255, and Apply would otherwise mistake it for a user's
    // change.
    row.shown = EditorValue(row);
    m_rows.push_back(std::move(row));
  }
  if (m_rows.empty()) form->addRow(new QLabel("This device has no settings.", page));
  SetPage(page);
  RefreshActive();
}

std::int32_t CVideoSourceDialog::EditorValue(const Row& row) const {
  if (auto* spin = qobject_cast<QSpinBox*>(row.editor)) return spin->value();
  if (auto* check = qobject_cast<QCheckBox*>(row.editor)) return check->isChecked() ? 1 : 0;
  if (auto* combo = qobject_cast<QComboBox*>(row.editor)) return combo->currentData().toInt();
  // Reached for buttons, which have no value to edit.
  return row.value;
}

void CVideoSourceDialog::RefreshActive() {
  const std::vector<platform::VideoControl> now = Device().Controls();
  for (Row& row : m_rows) {
    for (const platform::VideoControl& c : now) {
      // A control absent from the new list keeps its last known description.
      if (c.id == row.control.id) row.control = c;
    }
    const bool editable = !row.control.readOnly && !row.control.inactive;
    // An integer's editor is only the spin box; its parent also holds the slider, so both are
    // switched together.
    QWidget* holder = row.control.type == ControlType::Integer ? row.editor->parentWidget() : row.editor;
    holder->setEnabled(editable);
  }
}

bool CVideoSourceDialog::Apply() {
  QString failed;
  for (Row& row : m_rows) {
    if (row.control.type == ControlType::Button || row.control.readOnly) continue;
    const std::int32_t value = EditorValue(row);
    if (value == row.shown) continue;  // untouched
    const VideoResult r = Device().SetControl(row.control.id, value);
    if (r != VideoResult::Ok) {
      // A refusal does not stop the remaining controls. row.shown stays unchanged, so the next
      // Apply tries this one again unless the user restores the old value.
      failed += (failed.isEmpty() ? "" : ", ") + QString::fromUtf8(row.control.name.c_str());
      continue;
    }
    // The device may round to its step: show what it took.
    Device().GetControl(row.control.id, row.value);
    // If 50 was asked for and the device took 48, the spin box and, through its signal, the slider
    // move to 48. Check boxes and combo boxes keep the user's choice.
    if (auto* spin = qobject_cast<QSpinBox*>(row.editor)) spin->setValue(row.value);
    // The new baseline, so that a second Apply does not write the same value again.
    row.shown = EditorValue(row);
  }
  // Runs after all writes, so the enabled states reflect their combined effect.
  RefreshActive();
  SetStatus(failed.isEmpty() ? QString() : "The device did not take: " + failed + ".");
  return failed.isEmpty();
}

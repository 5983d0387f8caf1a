/*
 * Reads and writes a widget's id, text, enabled state and visibility by calls that need no
 * knowledge of its class. The two text functions try the same chain of qobject_casts in the same
 * order and fall back to the window title, so a class added to one belongs in the other too. No
 * state is kept here; a null control yields 0, an empty string or false.
 */
#include "platform/ui/Controls.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

namespace platform {

int ControlId(const QWidget* control) {
  if (!control) return 0;
  const QVariant id = control->property(kControlIdProperty);
  // A missing property, or one that does not convert to an integer, also gives 0.
  bool ok = false;
  const int value = id.toInt(&ok);
  return ok ? value : 0;
}

std::string GetWindowText(const QWidget* control) {
  if (!control) return {};
  QString text;
  if (auto* edit = qobject_cast<const QLineEdit*>(control)) {
    text = edit->text();
  } else if (auto* plain = qobject_cast<const QPlainTextEdit*>(control)) {
    text = plain->toPlainText();
  } else if (auto* rich = qobject_cast<const QTextEdit*>(control)) {
    text = rich->toPlainText();
  } else if (auto* label = qobject_cast<const QLabel*>(control)) {
    text = label->text();
  } else if (auto* button = qobject_cast<const QAbstractButton*>(control)) {
    text = button->text();
  } else if (auto* group = qobject_cast<const QGroupBox*>(control)) {
    text = group->title();
  } else if (auto* combo = qobject_cast<const QComboBox*>(control)) {
    text = combo->currentText();
  } else if (auto* spin = qobject_cast<const QAbstractSpinBox*>(control)) {
    text = spin->text();
  } else {
    text = control->windowTitle();
  }
  return text.toStdString();
}

bool SetWindowText(QWidget* control, const std::string& utf8) {
  if (!control) return false;
  const QString text = QString::fromStdString(utf8);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(text);
    // A field that only shows a text shows its start, as a Windows edit given a text does; one
    // the user types in keeps the cursor after what was set.
    if (edit->isReadOnly()) edit->setCursorPosition(0);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    plain->setPlainText(text);
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    rich->setPlainText(text);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
    group->setTitle(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    if (combo->isEditable()) {
      combo->setEditText(text);
    } else {
      // findText gives -1 when no item matches, and that index clears the selection.
      combo->setCurrentIndex(combo->findText(text));
    }
  } else if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) {
    // QAbstractSpinBox has no public text setter, so the text goes into its inner line edit;
    // interpretText then turns it into the value.
    if (QLineEdit* line = spin->findChild<QLineEdit*>()) line->setText(text);
    spin->interpretText();
  } else {
    control->setWindowTitle(text);
  }
  return true;
}

BOOL EnableWindow(QWidget* control, bool enable) {
  if (!control) return FALSE;
  // isEnabled is also false when a disabled parent disables the control.
  const bool wasDisabled = !control->isEnabled();
  control->setEnabled(enable);
  return wasDisabled ? TRUE : FALSE;
}

BOOL ShowWindow(QWidget* control, int command) {
  if (!control) return FALSE;
  // isHidden asks for the control's own state: a control in a dialog not yet shown still counts as
  // visible, which isVisible would deny.
  const bool wasVisible = !control->isHidden();
  control->setVisible(command != SW_HIDE);
  return wasVisible ? TRUE : FALSE;
}

}  // namespace platform

/*
 * Runs a window built from a dialog template, modal or modeless. CreateFromTemplate loads the
 * widget tree, creates the window, files the controls by id, connects their signals and sends
 * WM_INITDIALOG. From then on a control's signal becomes a WM_COMMAND, and DefaultProc turns OK
 * and Cancel into the virtual handlers, which end in EndDialog by default. In the modal case
 * EndDialog only records the result and stops the loop; DoModal, still on the stack, destroys the
 * window. m_modal, m_ended, m_result and m_loop carry that handshake.
 */
#include "platform/ui/Dialog.h"

#include <cstdio>
#include <limits>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextEdit>
#include <QVariant>
#include <QWidget>

#include "platform/ui/BusPump.h"
#include "platform/ui/Controls.h"

namespace platform {
namespace {

// The Windows class name of dialog windows.
constexpr char kDialogClass[] = "#32770";

void SetButtonChecked(QAbstractButton* button, bool checked) {
  // An auto-exclusive radio button cannot be cleared directly.
  const bool exclusive = button->autoExclusive();
  if (!checked && exclusive) button->setAutoExclusive(false);
  button->setChecked(checked);
  // Turned on again so that checking a sibling later clears this button as usual.
  if (!checked && exclusive) button->setAutoExclusive(true);
}

// Accepts blanks, an optional sign when isSigned, then digits only; an empty text or a lone sign
// fails. *value is written only on success. A negative number is stored as its 32-bit pattern:
// "-5" gives magnitude 5 and the value 0xFFFFFFFB.
bool ParseDecimal(const std::string& text, bool isSigned, UINT* value) {
  std::size_t i = 0;
  std::size_t end = text.size();
  while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  bool negative = false;
  if (isSigned && i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == end) return false;
  std::uint64_t magnitude = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
    // Checked after each digit, so the 64-bit magnitude cannot overflow however long the text is.
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (isSigned) {
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
    const std::uint64_t limit = negative ? 0x80000000ull : 0x7FFFFFFFull;
    if (magnitude > limit) return false;
    *value = negative ? static_cast<UINT>(-static_cast<std::int64_t>(magnitude)) : static_cast<UINT>(magnitude);
  } else {
    *value = static_cast<UINT>(magnitude);
  }
  return true;
}

}  // namespace

Dialog::Dialog(UINT templateId, Wnd* parent) : m_templateId(templateId), m_initialParent(parent) {}

Dialog::~Dialog() = default;

bool Dialog::CreateFromTemplate(Wnd* parent, QWidget* parentWidget, TemplateRoot root, WindowStyle style) {
  if (GetSafeHwnd()) return false;
  std::string error;
  QWidget* widget = LoadDialogTemplate(m_templateId, root, parentWidget, &error);
  if (!widget) {
    std::fprintf(stderr, "platform_ui: %s\n", error.c_str());
    return false;
  }
  // The same object can be created again after its window is gone; entries of the earlier widgets
  // would otherwise win, since emplace keeps an existing key.
  m_controls.clear();
  const std::string title = widget->windowTitle().toStdString();
  if (!CreateEx(kDialogClass, title, widget, parent, style)) return false;
  for (QWidget* control : widget->findChildren<QWidget*>()) {
    const int id = ControlId(control);
    if (id == 0) continue;
    // Several controls may share an id (static texts often do); GetDlgItem gives the first.
    m_controls.emplace(id, control);
    // Wired before WM_INITDIALOG is sent, so text that OnInitDialog sets in an edit already
    // arrives as EN_CHANGE.
    WireControl(control, id);
  }
  SendMessage(WM_INITDIALOG, 0, 0);
  // A handler of WM_INITDIALOG may have destroyed the window, for instance by EndDialog in a
  // modeless dialog.
  return GetSafeHwnd() != 0;
}

// The first matching class decides which signals are connected; a control of another class gets
// none here but is still passed to WatchControl. The lambdas hold `this`, so the connections must
// not outlive the dialog; each is handed to Track.
void Dialog::WireControl(QWidget* control, int id) {
  const UINT cid = static_cast<UINT>(id);
  auto notify = [this, cid](WORD code) { SendCommand(cid, code); };
  if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    Track(QObject::connect(button, &QAbstractButton::clicked, [notify] { notify(BN_CLICKED); }));
  } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    Track(QObject::connect(edit, &QLineEdit::textChanged, [notify] { notify(EN_CHANGE); }));
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
    Track(QObject::connect(plain, &QPlainTextEdit::textChanged, [notify] { notify(EN_CHANGE); }));
  } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
    Track(QObject::connect(rich, &QTextEdit::textChanged, [notify] { notify(EN_CHANGE); }));
  } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
    // activated fires only when the user picks an item, so selecting one from code sends no
    // CBN_SELCHANGE.
    Track(QObject::connect(combo, &QComboBox::activated, [notify] { notify(CBN_SELCHANGE); }));
    Track(QObject::connect(combo, &QComboBox::editTextChanged, [notify] { notify(CBN_EDITCHANGE); }));
  } else if (auto* list = qobject_cast<QListWidget*>(control)) {
    Track(QObject::connect(list, &QListWidget::currentRowChanged, [notify] { notify(LBN_SELCHANGE); }));
    Track(QObject::connect(list, &QListWidget::itemDoubleClicked, [notify] { notify(LBN_DBLCLK); }));
  } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
    Track(QObject::connect(spin, &QSpinBox::textChanged, [notify] { notify(EN_CHANGE); }));
  } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(control)) {
    Track(QObject::connect(dspin, &QDoubleSpinBox::textChanged, [notify] { notify(EN_CHANGE); }));
  }
  WatchControl(control);
}

// Refuses to start when the window exists or a quit was already received. The state of an earlier
// run is reset before the template is created, because OnInitDialog can already call EndDialog.
INT_PTR Dialog::DoModal() {
  if (GetSafeHwnd() || QuitReceived()) return -1;
  m_modal = true;
  m_ended = false;
  m_result = -1;
  QWidget* parentWidget = m_initialParent ? m_initialParent->Widget() : nullptr;
  if (!CreateFromTemplate(m_initialParent, parentWidget, TemplateRoot::Dialog, WindowStyle::Popup)) {
    m_modal = false;
    return -1;
  }
  // With EndDialog called during creation, the dialog is neither shown nor run.
  if (!m_ended && Widget()) {
    QWidget* widget = Widget();
    widget->setWindowModality(parentWidget ? Qt::WindowModal : Qt::ApplicationModal);
    ShowWindow(SW_SHOW);
    QEventLoop loop;
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_loop = nullptr;
  }
  // A loop that returns without EndDialog, as on WM_QUIT, gives -1. The result is taken before
  // DestroyWindow runs.
  const INT_PTR result = m_ended ? m_result : -1;
  DestroyWindow();
  m_modal = false;
  return result;
}

// A parent given here replaces the constructor's and stays for later creations; null keeps the
// earlier one.
bool Dialog::Create(Wnd* parent) {
  if (parent) m_initialParent = parent;
  m_modal = false;
  QWidget* parentWidget = m_initialParent ? m_initialParent->Widget() : nullptr;
  if (!CreateFromTemplate(m_initialParent, parentWidget, TemplateRoot::Dialog, WindowStyle::Popup)) return false;
  if (Widget() && Widget()->property(kVisibleOnCreateProperty).toBool()) ShowWindow(SW_SHOW);
  return true;
}

void Dialog::EndDialog(INT_PTR result) {
  if (!m_modal) {
    DestroyWindow();
    return;
  }
  m_result = result;
  m_ended = true;
  // Hidden at once, but the window stays alive until DoModal regains control, so the handler that
  // called this can still read its controls.
  if (QWidget* widget = Widget()) widget->hide();
  // m_loop is null while OnInitDialog runs; m_ended alone then tells DoModal to skip the loop.
  if (m_loop) m_loop->exit(0);
}

LRESULT Dialog::DefaultProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      // Codes 0 (a button click) and 1 (an accelerator in Windows) count as the command itself; a
      // notification such as EN_CHANGE from a control with id 1 must not press OK.
      if (HIWORD(wParam) <= 1) {
        if (LOWORD(wParam) == IDOK) {
          OnOK();
          return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
          OnCancel();
          return 0;
        }
      }
      return 0;
    case WM_CLOSE:
      // Goes through WM_COMMAND instead of calling OnCancel, so closing takes the same path as the
      // Cancel button.
      SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return 0;
    default:
      return Wnd::DefaultProc(message, wParam, lParam);
  }
}

QWidget* Dialog::GetDlgItem(int id) const {
  auto it = m_controls.find(id);
  // The QPointer turns null when Qt deletes the control, so an id whose widget is gone gives
  // nullptr, not a dangling pointer.
  return it == m_controls.end() ? nullptr : it->second.data();
}

bool Dialog::SetDlgItemText(int id, const std::string& text) { return platform::SetWindowText(GetDlgItem(id), text); }

std::string Dialog::GetDlgItemText(int id) const { return platform::GetWindowText(GetDlgItem(id)); }

bool Dialog::SetDlgItemInt(int id, UINT value, bool isSigned) {
  // The same bits read two ways: 0xFFFFFFFF is written as "-1" when signed and as "4294967295"
  // when not.
  const std::string text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemText(id, text);
}

UINT Dialog::GetDlgItemInt(int id, BOOL* translated, bool isSigned) const {
  UINT value = 0;
  const bool ok = GetDlgItem(id) && ParseDecimal(GetDlgItemText(id), isSigned, &value);
  // Only *translated tells a control that holds "0" from a missing control or a text that is no
  // number.
  if (translated) *translated = ok ? TRUE : FALSE;
  return ok ? value : 0;
}

bool Dialog::CheckDlgButton(int id, UINT check) {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  if (!button) return false;
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    // Tri-state is switched on when first needed and is not switched off again by a later call.
    if (check == BST_INDETERMINATE) box->setTristate(true);
    box->setCheckState(check == BST_CHECKED ? Qt::Checked : check == BST_INDETERMINATE ? Qt::PartiallyChecked : Qt::Unchecked);
    return true;
  }
  if (!button->isCheckable()) return false;
  // Buttons other than check boxes have two states, so BST_INDETERMINATE clears them.
  SetButtonChecked(button, check == BST_CHECKED);
  return true;
}

UINT Dialog::IsDlgButtonChecked(int id) const {
  auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
  if (!button) return BST_UNCHECKED;
  if (auto* box = qobject_cast<QCheckBox*>(button)) {
    switch (box->checkState()) {
      case Qt::Checked: return BST_CHECKED;
      case Qt::PartiallyChecked: return BST_INDETERMINATE;
      default: return BST_UNCHECKED;
    }
  }
  return button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

bool Dialog::CheckRadioButton(int firstId, int lastId, int checkId) {
  if (firstId > lastId) return false;
  // Clears each button by id, which also works when the range is not one auto-exclusive group in
  // Qt. Ids without a button are passed over.
  for (int id = firstId; id <= lastId; ++id) {
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    if (button && id != checkId && button->isChecked()) SetButtonChecked(button, false);
  }
  auto* target = qobject_cast<QAbstractButton*>(GetDlgItem(checkId));
  if (!target || !target->isCheckable()) return false;
  SetButtonChecked(target, true);
  return true;
}

BOOL Dialog::EnableDlgItem(int id, bool enable) { return platform::EnableWindow(GetDlgItem(id), enable); }

void Dialog::GotoDlgCtrl(int id) {
  if (QWidget* control = GetDlgItem(id)) control->setFocus(Qt::OtherFocusReason);
}

}  // namespace platform

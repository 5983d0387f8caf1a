#pragma once
// Controls: the widgets of a dialog template. Each control that a message map or a test names
// carries its numeric id in the dynamic property "ctrlId" (set in Qt Designer: a dynamic
// property of type int on the widget). These helpers give controls the Windows operations on a
// control window, whatever the widget class. GUI thread.
//
// Text by class: line edits, plain and rich text edits (plain text), labels, buttons, group
// boxes, combo boxes (the edit text, or the item with that text for a fixed list), spin boxes
// (the value as text); any other widget: its window title.

#include <string>

#include "platform/ui/UiConstants.h"

class QWidget;

namespace platform {

inline constexpr char kControlIdProperty[] = "ctrlId";

// The control's id; 0 when it has none.
int ControlId(const QWidget* control);

std::string GetWindowText(const QWidget* control);
// False for a null control.
bool SetWindowText(QWidget* control, const std::string& text);

// Returns TRUE when the control was disabled before, as on Windows; FALSE for a null control.
BOOL EnableWindow(QWidget* control, bool enable);
// SW_HIDE hides, any other command shows. Returns TRUE when it was visible before.
BOOL ShowWindow(QWidget* control, int command);

}  // namespace platform

#pragma once
// Dialog templates: Qt Designer .ui files of the program's resources (resources/<program>/<id>-Name.ui,
// Resources.h), loaded at run time with QUiLoader, so that a template is data bound by its
// numeric id like a dialog resource, and one CMake call embeds all of a program's templates.
//
// In a template, every control that code names has the dynamic int property "ctrlId" (Controls.h);
// buttons 1 and 2 are OK and Cancel. A dialog that should show as soon as it is created
// modeless has the dynamic bool property "visibleOnCreate" on its root widget.

#include <string>

#include "platform/base/Win32.h"

class QWidget;

namespace platform {

inline constexpr char kVisibleOnCreateProperty[] = "visibleOnCreate";

// Dialog: the root becomes a dialog window whose Escape key, Return key and accept/reject
// connections reach the window object of the widget as WM_COMMAND IDCANCEL / IDOK.
// Page: the root is a plain widget, for a property page inside its sheet.
enum class TemplateRoot { Dialog, Page };

// GUI thread. Loads template `id` of the program's resources with `parent` as the root's parent.
// nullptr with *error set when the template is missing or does not load.
QWidget* LoadDialogTemplate(UINT id, TemplateRoot root, QWidget* parent, std::string* error);

// GUI thread. An empty dialog widget that behaves as a loaded template's root (Escape, Return,
// accept and reject become IDCANCEL / IDOK commands), for windows built in code (property sheets).
QWidget* CreateHostDialog(QWidget* parent);

}  // namespace platform

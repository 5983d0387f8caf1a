#pragma once
// What the pages of the Video Settings and Configure sheets share: the range check of a number
// edit with the standard message, the help request to the main window, the page that stores its
// values on OK as on leaving, and the busy dialog over a worker.

#include "platform/ui/Dialog.h"
#include "platform/ui/PropertyPage.h"

namespace sheets {

// A page whose OK and Apply take its values as leaving it does.
class StoringPage : public platform::PropertyPage {
 public:
  using PropertyPage::PropertyPage;
  platform::BOOL OnApply() override { return OnKillActive(); }
};

// The edit's number within min..max into `value`; otherwise the standard range message, the
// focus on the edit, and false.
bool CheckIntRange(platform::Dialog& page, int id, int min, int max, int& value);

// WM_TAMREL_HELP(topic, 0) to the main window (none: nothing).
void PostHelp(platform::HWND mainWindow, int topic);

}  // namespace sheets

#include <functional>
#include <string>

namespace sheets {

// Runs `work` on a worker thread while a modal busy dialog with `text` shows, so the GUI thread
// keeps handling messages; returns once the work has ended. With `cancel`, the dialog has a
// Cancel button that calls it (the work is still waited for); true when it was pressed.
bool RunWithProgress(platform::Wnd* owner, const std::string& text, const std::function<void()>& work,
                     const std::function<void()>& cancel = {});

}  // namespace sheets

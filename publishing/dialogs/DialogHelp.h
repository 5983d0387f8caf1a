#pragma once
// Help from the publishing dialogs: the main window alone opens the help, so a dialog posts it
// WM_TAMREL_HELP with the dialog's topic. GUI thread.

#include "platform/ui/Wnd.h"

// Posts WM_TAMREL_HELP(topic, 0) to the main window; nothing without one.
void PostHelpTopic(platform::Wnd* mainWindow, platform::WPARAM topic);

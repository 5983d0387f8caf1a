/*
 * Passes the topic in a posted message, so the dialog does not wait for the help.
 */
#include "publishing/dialogs/DialogHelp.h"

#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"

void PostHelpTopic(platform::Wnd* mainWindow, platform::WPARAM topic) {
  if (mainWindow) platform::PostMessage(mainWindow->GetSafeHwnd(), WM_TAMREL_HELP, topic, 0);
}

/*
 * Opens the help from the server root of the given context, without an owner window.
 */
#include "webserverconf/server/ServerHelp.h"

#include "common/HtmlHelpLauncher.h"
#include "common/InstallPaths.h"

void ShowServerHelp(const CServerContext& context) {
  const std::string help = InstallPaths::Join(context.Paths().serverRoot, "tamrel.chm");
  HtmlHelpLauncher::ForProcess().HtmlHelp(0, help, HH_DISPLAY_TOPIC, 0);
}

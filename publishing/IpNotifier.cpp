#include "publishing/IpNotifier.h"

#include <cstdio>
#include <vector>

#include "common/InstallPaths.h"
#include "common/SuiteMessages.h"
#include "platform/bus/Bus.h"
#include "platform/process/Process.h"

std::vector<std::string> IpNotifierCommand(const std::string& installFolder, platform::HWND mainWindow) {
  char window[32];
  std::snprintf(window, sizeof window, "CP:0x%08x", static_cast<unsigned>(mainWindow));
  return {InstallPaths::SiblingProgram(installFolder, "ipnotify"), window};
}

bool RunIpNotifier(IIpNotifierHost& host, IpNotifierState& state, bool force) {
  if (!force && !state.autoUpdate) {
    if (state.notifier != 0) {
      platform::PostMessage(state.notifier, WM_TAMREL_QUIT, static_cast<platform::WPARAM>(-1), 0);
      state.notifier = 0;
    }
    return true;
  }
  if (state.notifier != 0) return true;
  platform::Process notifier;
  if (notifier.Start(IpNotifierCommand(host.InstallFolder(), host.MainWindowHandle())) != platform::ERROR_SUCCESS) {
    host.ReportStartFailure("Unable to start Dynamic DNS", "Tamrel Error");
    return false;
  }
  notifier.Close();  // not watched; it announces itself
  return true;
}

bool StartDynamicDns(IIpNotifierHost& host, IpNotifierState& state, bool freshInstallation) {
  state.autoUpdate = host.ReadDynamicHost() == "1";
  if (freshInstallation) {
    state.autoUpdate = true;
    if (!host.WriteDynamicHost("1")) return false;
  }
  if (RunIpNotifier(host, state, true)) return true;
  // A notifier that cannot be started (not installed, or told to the user) leaves the updates
  // off, and "Dynamic Host" says so: the Dynamic DNS page then shows what runs.
  state.autoUpdate = false;
  if (host.ReadDynamicHost() != "0") host.WriteDynamicHost("0");
  return false;
}

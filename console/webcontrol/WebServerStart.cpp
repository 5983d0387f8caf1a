/*
 * Starts the web server supervisor and watches for its window by title. A pending configuration
 * request is handled before the supervisor is spawned, so a successful patch is in place by then.
 */
#include "console/webcontrol/WebServerStart.h"

#include <chrono>
#include <thread>

#include "common/RegKeyTree.h"
#include "common/SuiteCommandLine.h"
#include "console/webcontrol/HttpdConfPatch.h"
#include "platform/bus/Bus.h"
#include "platform/process/CommandLine.h"

bool SpawnWebServerSupervisor(std::string_view installDir, platform::HWND mainWindow, platform::Process& process) {
  const std::string line = BuildInstalledProgramCommandLine(installDir, "QuorvexServer", mainWindow);
  return process.Start(platform::SplitCommandLine(line)) == platform::ERROR_SUCCESS;
}

bool StartWebServerSupervisor(CRegKeyTree& settings, std::string_view installDir, platform::HWND mainWindow,
                              platform::Process& process, const std::function<void()>& onFailure) {
  // Runs even when "Use TWS" is off, and its result does not affect the start.
  ApplyHttpdRequest(settings, installDir);
  if (settings.GetDwordDefault(nullptr, "Use TWS", 0) == 0) return false;
  if (SpawnWebServerSupervisor(installDir, mainWindow, process)) return true;
  if (onFailure) onFailure();
  return false;
}

platform::HWND WaitForWebServerWindow(bool present, int rounds, int intervalMs) {
  for (int round = 0; round < rounds; ++round) {
    const platform::HWND window = platform::FindWindow(nullptr, kWebServerWindowTitle);
    if (present ? window != 0 : window == 0) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
  }
  // One last look after the final sleep: 0 means the window has gone, anything else that it is
  // still there.
  return present ? 0 : platform::FindWindow(nullptr, kWebServerWindowTitle);
}

#pragma once
// The web server supervisor QuorvexServer: its start at start-up and from the Configure sheet,
// and the wait for its window "Quorvex Server" to appear or go away.

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/Win32.h"
#include "platform/process/Process.h"

class CRegKeyTree;

inline constexpr char kWebServerWindowTitle[] = "Quorvex Server";

// "%s\Programs\QuorvexServer.exe CP:0x%08x" started into `process`; true when it was created.
bool SpawnWebServerSupervisor(std::string_view installDir, platform::HWND mainWindow, platform::Process& process);

// The start-up: the "httpd" request first, then, when "Use TWS" is set (absent = 0), the
// supervisor. `onFailure` is called when it could not be created (the caller shows the message
// with its splash window hidden). True when the supervisor was started.
bool StartWebServerSupervisor(CRegKeyTree& settings, std::string_view installDir, platform::HWND mainWindow,
                              platform::Process& process, const std::function<void()>& onFailure = {});

// Looks for the supervisor's window up to `rounds` times, `intervalMs` apart, until it is there
// (present true) or gone (present false). The window found, or 0.
platform::HWND WaitForWebServerWindow(bool present, int rounds = 100, int intervalMs = 100);

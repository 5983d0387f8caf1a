#pragma once
// Start and stop of the IP notifier `ipnotify`, the sibling program that keeps the dynamic host
// name's address current while the computer's address changes. The main window owns the state
// below and gives what the operations need through IIpNotifierHost.
//
// The notifier is started as "<install>/programs/ipnotify CP:0x%08x" (the main window's handle)
// and not watched; it announces itself to the main window with WM_TAMREL_IDENTIFY of kind 12,
// whose window the main window stores in IpNotifierState::notifier, and it ends when
// WM_TAMREL_QUIT (-1, 0) is posted to that window. GUI thread.

#include <string>
#include <vector>

#include "platform/base/Win32.h"

struct IpNotifierState {
  bool autoUpdate = false;        // "Dynamic Host" is "1": the notifier should run
  platform::HWND notifier = 0;    // its window once it announced itself; 0 when not known
};

class IIpNotifierHost {
 public:
  virtual ~IIpNotifierHost() = default;
  virtual std::string InstallFolder() const = 0;
  virtual platform::HWND MainWindowHandle() const = 0;
  // "Dynamic Host" under "Dynamic DNS": read it ("1" or "0"; empty when missing), write it.
  virtual std::string ReadDynamicHost() const = 0;
  virtual bool WriteDynamicHost(const char* value) = 0;
  // The notifier could not be started: hide the splash (when there is one), show "Unable to
  // start Dynamic DNS" with the caption "Tamrel Error" and the exclamation icon, show the splash
  // again.
  virtual void ReportStartFailure(const std::string& text, const std::string& caption) = 0;
};

// The notifier's argument vector: {program, "CP:0x%08x"}.
std::vector<std::string> IpNotifierCommand(const std::string& installFolder, platform::HWND mainWindow);

// Starts or stops the notifier: with force off and auto-update off, a known notifier is asked to
// quit and forgotten; a known notifier is left running; otherwise it is started. False only when
// it could not be started (after the failure was reported).
bool RunIpNotifier(IIpNotifierHost& host, IpNotifierState& state, bool force);

// Once at start-up: auto-update follows "Dynamic Host"; a fresh installation turns it on and
// writes "1" (false, and nothing started, when that write fails); then the notifier is run with
// force on. A notifier that cannot be started turns auto-update off and writes "0" (false).
bool StartDynamicDns(IIpNotifierHost& host, IpNotifierState& state, bool freshInstallation);

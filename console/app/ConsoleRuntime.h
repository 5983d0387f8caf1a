#pragma once
// The parts of the start-up and shut-down that belong to the main window itself: the server link
// as its creator, one frame source per media source, the web server supervisor, the liveness
// mutex with the resource monitor, and their orderly end with a bound on every wait.

#include <memory>
#include <string>
#include <vector>

#include "common/ConnectionTable.h"
#include "common/FrameSource.h"
#include "common/ServerLink.h"
#include "common/RegKeyTree.h"
#include "console/app/ManagerModel.h"
#include "console/app/WebServerWatch.h"
#include "platform/kernel/NamedMutex.h"
#include "platform/process/Process.h"

// "FD2BD60E_B9E4_4f27_8BAA_BB9630E4D513_%08x" of the main window.
std::string LivenessMutexName(platform::HWND mainWindow);

// Bounds of the ends of child programs.
inline constexpr platform::DWORD kCaptureCloseWaitMs = 5000;  // per capture program, after its QUIT
inline constexpr platform::DWORD kForcedEndWaitMs = 2000;     // after SIGTERM, before SIGKILL

// Posts QUIT(-1, 0) to every top-level window of the process; the number of windows.
int PostQuitToProcessWindows(const platform::Process& process);
// Waits up to timeoutMs for the end; then SIGTERM, kForcedEndWaitMs, SIGKILL. True when it ended
// within timeoutMs.
bool EndWithin(platform::Process& process, platform::DWORD timeoutMs);

// Process descriptors (pidfd) for programs this one did not start through platform::Process: a
// descriptor stays with its process, never a later one of the same number.
// The descriptor of `pid`, -1 when it cannot be had.
int OpenProcessHandle(platform::DWORD pid);
// True once the process has ended (waiting up to timeoutMs); true for -1.
bool ProcessEnded(int pidfd, int timeoutMs);
// SIGTERM, up to kForcedEndWaitMs, SIGKILL; closes the descriptor and sets it to -1.
void EndByForce(int& pidfd);

class ConsoleRuntime : public ManagerModel {
 public:
  ConsoleRuntime(CRegKeyTree& settings, std::string installDir);
  ~ConsoleRuntime() override;

  void AttachWindow(CManagerDlg& window) override { m_window = &window; }
  // The scheduler pass re-shares the viewers' bandwidth.
  void SchedulerTick() override;
  void OpenServerLink(platform::HWND mainWindow) override;
  void StartFrameSources() override;
  // The "httpd" request, then the supervisor when "Use TWS" is set.
  void StartWebServer(platform::HWND mainWindow) override;
  // The mirror program when "Use Mirror" is set and a password is stored.
  void StartMirror() override;
  void StartResourceMonitor(platform::HWND mainWindow) override;
  std::string HostName() override;

  void ReleaseLiveness() override;
  void StopFrameSources() override;
  void QuitWebServer() override;
  void CloseServerLink() override;
  // Every child of this process still running after the shut-down's own waits (a program that
  // had not yet joined the server link when the QUIT went out) gets up to graceMs to end, then
  // is ended by force; then the programs of the installation that still carry this console's
  // mark get the capture programs' grace, then are ended by force.
  void EndRemainingChildren() override;
  void DeleteFrameSources() override;

  // The media sources of the store: number, capture device number, input count.
  struct MediaSource {
    int number = 0;
    int device = 0;
    int inputs = 0;
    std::string key;  // "MediaSource3"
  };
  std::vector<MediaSource> MediaSources();
  // The web server supervisor's process while it runs (0 when none).
  platform::DWORD WebServerPid() const;
  // A look at the web server: a supervisor (`unended`: one announced that
  // has not said it ended; `alive`: its window is there) gone without its word, with nothing
  // serving, is told to the user once ("Tamrel Error"); true when it was.
  bool WatchWebServer(bool unended, bool alive);
  const std::vector<std::unique_ptr<CFrameSource>>& FrameSources() const { return m_frameSources; }

 protected:
  CRegKeyTree& m_settings;
  CManagerDlg* m_window = nullptr;
  std::string m_installDir;
  // Created with the window object: "Max Users" slots, the "Used Bandwidth" budget.
  CConnectionTable m_connectionTable;
  CServerLink m_link;
  std::vector<std::unique_ptr<CFrameSource>> m_frameSources;
  platform::Process m_webServer;
  WebServerWatch m_webServerWatch;
  platform::NamedMutex m_liveness;
  bool m_livenessOwned = false;
};

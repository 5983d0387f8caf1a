#pragma once
// CDetectorHost: the detector's window while it runs without its user interface. It holds the
// detection threads of the running profiles, starts those marked "Autostart", reports to the
// main program's window, answers the single-instance probe, and ends the program on
// WM_TAMREL_QUIT with a wParam other than 0. Starts and stops never block its loop: a 50 ms
// timer completes them.
//
// Thread: the GUI thread.

#include <memory>
#include <vector>

#include "motiondetect/DetectionThread.h"
#include "platform/ui/Wnd.h"

class CDetectorHost : public platform::Wnd {
 public:
  // mainProgramWindow: the window from "CP:" (0: not known; reports are then skipped).
  explicit CDetectorHost(platform::HWND mainProgramWindow, CTickService* ticks = nullptr);
  // Ends every thread still running and waits for them.
  ~CDetectorHost() override;

  // Creates the window, opens the server link and starts the autostart profiles.
  bool Create();
  // Starts profile `id` unless it runs or starts already. quiet: the engine shows no boxes.
  bool StartProfile(int id, bool quiet);
  // Stops the profile's thread and ends it.
  bool StopProfile(int id);
  // Stops every profile, then ends the program (WM_QUIT 0) once all threads have ended.
  void Shutdown();

  // Profiles whose start has completed and that run.
  std::vector<int> RunningProfiles() const;
  platform::HWND MainProgramWindow() const { return m_mainWnd; }

 private:
  enum class Phase { Starting, Running, Stopping };
  struct Entry {
    std::unique_ptr<CDetectionThread> thread;
    Phase phase = Phase::Starting;
    int id = 0;
  };

  platform::LRESULT OnFindOther(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnQuit(platform::WPARAM wParam, platform::LPARAM);
  void OnTimer(platform::UINT_PTR id);
  void EndThread(Entry& entry);
  void StartAutostartProfiles();

  platform::HWND m_mainWnd;
  CTickService* m_ticks;
  std::vector<Entry> m_threads;
  bool m_shuttingDown = false;
};

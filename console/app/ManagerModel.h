#pragma once
// What the main window's start-up and shut-down ask of the parts around it: the trees and module
// programs, the capture programs and autostarts, the web server and mirror, pages, local views,
// the host-name service, the look of the window. The window fixes the order and the conditions;
// each call does the work of its own part and reports its failures itself (start-up never gives
// up). Every call has a default that does nothing, so a part that is not there yet is skipped.
//
// Reached() is told of every step as the window takes it, its own steps included, in order.

#include <string>

#include "console/app/MainTimers.h"
#include "platform/base/Win32.h"
#include "platform/ui/UiConstants.h"

class CManagerDlg;
class CSplashWnd;

enum class ManagerStep {
  // Start-up, in order.
  FrameworkInit = 1,
  Background,
  DecorationsInit,
  ModuleSet,
  ManagerSettings,
  BottomBar,
  OnlineWarning,
  Trees,
  DynamicDns,
  HideHardware,
  ViewerLimits,
  WebAddress,
  FrameSources,
  PlaceWindow,
  StartTimers,
  PingPong,
  ServerLink,
  FirstStartActivation,
  WebServer,
  CaptureAndAutostarts,
  LocalViews,
  SplashDone,
  Scheduler,
  HostName,
  Pages,
  TimerRuns,
  Liveness,
  TrayIcon,
  ShowWindow,
  // Shut-down, in order.
  ReleaseLiveness = 100,
  SavingSettings,
  KillTimers,
  SaveLayout,
  RemoveTray,
  ClearPanelButtons,
  DeleteViewerLimits,
  SaveAutostarts,
  QuitIpNotifier,
  CloseLocalViews,
  ClosingModules,
  StopModules,
  DeleteNodes,
  WaitModules,
  StopFrameSources,
  StoppingCapture,
  CloseCapturePrograms,
  QuitWebServer,
  BroadcastQuit,
  ReleaseBottomStrip,
  CloseMsgproc,
  CloseServerLink,
  LowResourcesMessage,
  DeleteFrameSources,
  EndChildren,
  PostQuit,
};

// The timers' work (MainTimerWork) is the model's too.
class ManagerModel : public MainTimerWork {
 public:
  ~ManagerModel() override = default;

  virtual void Reached(ManagerStep step) { (void)step; }

  // ---- start-up --------------------------------------------------------------------------------
  // The window whose initialisation runs now (its controls exist).
  virtual void AttachWindow(CManagerDlg& window) { (void)window; }
  virtual void EnsureClipDir() {}
  virtual void CreateModuleSet() {}
  virtual void CreateBottomBar() {}
  // Dialog 260; true when its "Do not show this message again." box was ticked.
  virtual bool ShowOnlineWarning() { return false; }
  virtual void BuildTrees(CSplashWnd* splash) { (void)splash; }
  virtual void StartDynamicDns(CSplashWnd* splash, bool firstStart) { (void)splash, (void)firstStart; }
  virtual void ApplyHideHardware(platform::DWORD hideHW) { (void)hideHW; }
  virtual void CreateViewerLimits() {}
  virtual void BuildWebAddress() {}
  virtual void StartFrameSources() {}
  virtual void OpenServerLink(platform::HWND mainWindow) { (void)mainWindow; }
  virtual void ActivateAllGroups() {}
  virtual void StartWebServer(platform::HWND mainWindow) { (void)mainWindow; }
  virtual void StartMirror() {}
  // The capture programs and the saved autostarts, "Start Delay" ms before each capture program.
  virtual void StartCaptureAndAutostarts(platform::HWND mainWindow, platform::DWORD startDelayMs, CSplashWnd* splash) {
    (void)mainWindow, (void)startDelayMs, (void)splash;
  }
  virtual void OpenLocalViews(bool startInTray) { (void)startInTray; }
  // The window goes to the tray (false) or comes back: the Local Display windows follow it.
  virtual void ShowLocalViews(bool shown) { (void)shown; }
  // The window goes to the tray (true) or comes back: the modules' and the capture programs'
  // windows follow it (WM_TAMREL_DISAPPEAR).
  virtual void AnnounceDisappear(bool hidden) { (void)hidden; }
  virtual void EnableScheduler() {}
  // The stored dynamic host name; empty when none.
  virtual std::string HostName() { return {}; }
  virtual void ShowHostNameDialog() {}
  // A dynamic host name is stored: the pages carry it (with "_" for "-") as their tag.
  virtual void UseHostNameAsPageTag(const std::string& hostName) { (void)hostName; }
  virtual void WritePages() {}
  // The liveness mutex and the resource monitor.
  virtual void StartResourceMonitor(platform::HWND mainWindow) { (void)mainWindow; }
  virtual void LayOutControls() {}
  // A message of the window that the model answers (the suite's registered messages); false
  // leaves it to the window.
  virtual bool HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                             platform::LRESULT* reply) {
    (void)message, (void)wParam, (void)lParam, (void)reply;
    return false;
  }
  virtual void ReleaseWindowResources() {}
  // A menu command of the window's items (WM_COMMAND); false leaves it to the window.
  virtual bool HandleCommand(platform::UINT id) { (void)id; return false; }

  // ---- shut-down -----------------------------------------------------------------------------
  // The bottom strip's status text (string id).
  virtual void ShowStatusText(platform::UINT id) { (void)id; }
  // Dialog 195; false when cancelled. *dontAsk: its "Do not show this message again." box.
  virtual bool ConfirmShutdown(bool* dontAsk) { *dontAsk = false; return true; }
  virtual void ReleaseLiveness() {}
  virtual void ClearPanelButtons() {}
  virtual void DeleteViewerLimits() {}
  virtual void SaveAutostarts() {}
  virtual void QuitIpNotifier() {}
  virtual void CloseLocalViews() {}
  // Asks every module program to stop (QUIT(-1) to its window).
  virtual void StopModules() {}
  virtual void DeleteNodes() {}
  // The module programs still watched: the shut-down waits for each in turn.
  virtual int ModuleCount() { return 0; }
  virtual bool ModuleHoldsProcess(int index) { (void)index; return false; }
  // Waits up to timeoutMs for the module's end (false: still running).
  virtual bool WaitModule(int index, platform::DWORD timeoutMs) { (void)index, (void)timeoutMs; return true; }
  // A module that did not end in its time: ended by force, so that none is left behind.
  virtual void EndModule(int index) { (void)index; }
  virtual void DeleteModules() {}
  virtual void StopFrameSources() {}
  // QUIT(-1, 0) to every capture window; waits for each window up to 5 s (always, so that none
  // is left behind; a program that keeps its window is ended by force). False when one kept its
  // window (a pending reconfiguration is then cancelled).
  virtual bool CloseCapturePrograms(bool restartPending) { (void)restartPending; return true; }
  virtual void QuitWebServer() {}
  virtual void ReleaseBottomStrip() {}
  virtual void CloseServerLink() {}
  virtual void DeleteFrameSources() {}
  // Children still running after every bound of the shut-down are ended, so that none is left.
  virtual void EndRemainingChildren() {}
};

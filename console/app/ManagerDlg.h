#pragma once
// CManagerDlg: the main window of tamrel (dialog template 102, title "Tamrel"). Its
// initialisation is the start-up of the running system, in a fixed order (trees, host name,
// viewer limits, frame sources, placement, timers, server link, web server, capture programs and
// autostarts, local views, pages, the liveness mutex, the tray icon); its Shutdown undoes it in
// a fixed order, with a bound on every wait. The work of each step belongs to the part named in
// ManagerModel; this class fixes the order and the conditions.

#include <array>
#include <memory>
#include <string>

#include "common/RegKeyTree.h"
#include "console/app/MainLook.h"
#include "console/app/MainTimers.h"
#include "console/app/ManagerModel.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/Menu.h"
#include "platform/ui/TrayIcon.h"

class CSplashWnd;

// The application as the main window sees it.
class ManagerHost {
 public:
  virtual ~ManagerHost() = default;
  virtual CSplashWnd* Splash() { return nullptr; }
  virtual void DestroySplash() {}
  // 0 none, 1 reconfigure through tmConfig, 2 ended for low resources, 3 run srcsetup.
  virtual int RestartMode() { return 0; }
  virtual void SetRestartMode(int mode) { (void)mode; }
};

// The "Position" record under "Manager": 13 little-endian 32-bit fields (52 bytes).
struct WindowRecord {
  std::array<std::int32_t, 13> field{};  // field[0] is the record's first field
  static WindowRecord Default();
  static WindowRecord Decode(const std::uint8_t* bytes, std::size_t size);
  void Encode(std::uint8_t* bytes) const;  // 52 bytes
};
inline constexpr std::size_t kWindowRecordSize = 52;

// Where a stored position puts the window on a screen of the given size (the window record's
// fields 2-5 as they apply; fields 10-13 are cleared when the screen changed). False when the
// window stays where the template has it.
struct Placement {
  int left = 0, top = 0, width = 0, height = 0;
};
bool PlaceFromRecord(WindowRecord& record, int screenWidth, int screenHeight, Placement* placement);

// Timer ids and the window's fixed ids.
inline constexpr platform::UINT kTrayIconId = 998;
inline constexpr platform::UINT kTrayCallbackMessage = 0x800F;
inline constexpr platform::UINT kManagerTemplate = 102;
inline constexpr int kModuleTreeId = 1000;
inline constexpr int kSourceTreeId = 1003;
inline constexpr platform::UINT kCommandExit = 32777;
inline constexpr platform::UINT kCommandHideInTray = 32811;
// The window's own items of its system menu, and the menu commands they stand for.
inline constexpr platform::UINT kSysCommandAbout = 32771;      // "&About Tamrel..."
inline constexpr platform::UINT kSysCommandUpdateIp = 32814;   // "Update IP Address"
inline constexpr platform::UINT kSysCommandConfigure = 32818;  // "C&onfigure Tamrel..."
inline constexpr platform::UINT kCommandAbout = 32788;
inline constexpr platform::UINT kCommandConfigure = 32840;
inline constexpr platform::UINT kCommandEdit = 32773;            // the selected item's settings
inline constexpr platform::UINT kCommandChangeHostName = 32815;
// The context menus of the trees (menu resource), the bottom strip's Messages icon, and the
// commands of a chooser's entries (kFirstChoice + i picks candidate i).
inline constexpr platform::UINT kContextMenus = 131;
inline constexpr platform::UINT kMessagesIcon = 212;
inline constexpr platform::UINT kFirstChoice = 40000;
inline constexpr platform::UINT kLastChoice = 42048;

// Bounds of the shut-down.
inline constexpr int kModuleWaitPolls = 101;  // of 200 ms each, per module program
inline constexpr platform::DWORD kModuleWaitPollMs = 200;

class CManagerDlg : public platform::Dialog {
 public:
  CManagerDlg(ManagerHost& host, ManagerModel& model, CRegKeyTree& settings);
  ~CManagerDlg() override;

  void SetStartInTray(bool tray) { m_startInTray = tray; }

  // Ends the program in order. reason 0: normal; 2: the system is low on resources. Runs once;
  // a second call (a QUIT that arrives while the first one runs) does nothing. Asked for while
  // the start-up runs (a QUIT handled inside one of its waits), it waits until the start-up has
  // stopped: the rest of the start-up is skipped, then the shut-down runs.
  void Shutdown(int reason);

  // 0 shows the module tree, 2 the source tree; any other value does nothing.
  void ShowTree(int mode);
  int ShownTree() const { return m_display; }

  bool StartupComplete() const { return m_startupComplete; }
  bool FirstStart() const { return m_firstStart; }
  bool ShuttingDown() const { return m_shutdownBegun; }
  bool HiddenInTray() const { return m_hiddenInTray; }
  const platform::TrayIcon& Tray() const { return m_tray; }
  MainTimers& Timers() { return m_timers; }
  CMainLook& Look() { return m_look; }
  void SetModalDialog(bool open) { m_modalDialog = open; }
  // The window record the shut-down stores; dialogs keep their last corners in it across runs.
  WindowRecord& Record() { return m_record; }
  bool ModalDialog() const { return m_modalDialog; }

  // Timer 307 runs from the first change of a status picture until the shut-down.
  void StartStatusAnimation();
  // Nothing to animate: timer 307 stops until the next StartStatusAnimation.
  void StopStatusAnimation();
  bool StatusAnimationRunning() const { return m_animating; }

  // Shows a status: the tray icon (changed only when its picture changes), and unless the
  // window sits in the tray the small window icon and the webcast switch panel.
  void ShowStatus(int iconIndex, bool webcasting);
  int TrayIconIndex() const { return m_trayIconIndex; }
  int TrayIconUpdates() const { return m_trayUpdates; }

  // Moves a child control of the window (by id) by an offset; nothing for an unknown id.
  void MoveControlBy(int controlId, int dx, int dy);

  // The system menu: restore, minimise and close, then a separator and the window's own items
  // (About, Update IP Address, Configure); the window cannot be maximised or sized from it.
  static platform::Menu SystemMenu();

  // Hides the window into the tray; brings it back from there (0x65A, the tray icon).
  void MinimizeToTray();
  void RestoreFromTray();

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  // The model answers the suite's messages first; the window the rest.
  platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  void Step(ManagerStep step);
  // Takes the start-up step; false (and nothing done) once a shut-down was asked for.
  bool Go(ManagerStep step);
  // The start-up's steps in order; false once a shut-down was asked for meanwhile.
  bool RunStartup();
  void SplashStatus(int position, platform::UINT id);
  void LoadManagerSettings();
  void InitDecorations();
  void PlaceWindow();
  void SaveLayout();

  void OnTimerCall(platform::UINT_PTR id);
  platform::LRESULT OnShowFromOther(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnFindOther(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnTamrelQuit(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnTrayNotify(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnSysCommand(platform::WPARAM, platform::LPARAM);
  // The end of the session: the suite is shut down in order, and the session may end.
  platform::LRESULT OnQueryEndSession(platform::WPARAM, platform::LPARAM);
  // The logo button opens the system menu below itself.
  void OnSystemMenuButton();
  void OnShowModuleTree() { ShowTree(0); }
  void OnShowSourceTree() { ShowTree(2); }

  ManagerHost& m_host;
  ManagerModel& m_model;
  CRegKeyTree& m_settings;
  MainTimers m_timers;
  CMainLook m_look;
  platform::TrayIcon m_tray;
  WindowRecord m_record = WindowRecord::Default();

  bool m_startInTray = false;
  bool m_firstStart = true;
  bool m_startupComplete = false;
  bool m_modalDialog = false;
  bool m_hiddenInTray = false;
  bool m_limitResources = false;
  bool m_shutdownBegun = false;
  bool m_inStartup = false;
  bool m_animating = false;
  int m_deferredShutdown = -1;  // the reason of a shut-down asked for during the start-up
  bool m_noWarnShutdown = false;
  bool m_noWarnOnline = false;
  platform::DWORD m_hideHW = 1;
  int m_display = 3;  // none shown yet
  platform::DWORD m_startDelay = 0;
  int m_trayIconIndex = 0;
  int m_trayUpdates = 0;
  int m_windowIconIndex = -1;
  unsigned int m_webcastBitmap = 248;
  bool m_webcasting = false;        // what the webcast panel shows
  bool m_statusWebcasting = false;  // what the last status asked for (also while in the tray)
};

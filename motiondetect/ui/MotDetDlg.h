#pragma once
// CMotDetDlg: the one window of the motion detector (template 102), a modeless dialog that is
// hidden most of the time. It keeps the table of detection profiles, shows the displayed profile
// with its live picture, cell overlay and level meter, offers Start/Stop, Edit and View Logs,
// answers the main program's commands, and owns one detection thread per running profile.
//
// Run control: starting and stopping never block the window's loop for long. Whenever a step
// must wait for a thread (at most 10 ms for a start, 50 ms for a stop) or for another step in
// progress, the window tries again a little later through WM_MOTDET_DEFERRED, paced by a timer.
// When the last running profile ends through a stop that asks for it, the program shuts down.
//
// Commands come from the main program or from other processes of this user; a window given in
// WM_TAMREL_PING_PONG or WM_TAMREL_IDENTIFY is adopted only when its sender owns it.
//
// GUI thread only.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include "common/captionbuttons/CaptionStrip.h"
#include "motiondetect/DetectionThread.h"
#include "motiondetect/ui/ImageButton.h"
#include "motiondetect/ui/LevelMeter.h"
#include "platform/ui/Dialog.h"


// Posted by the window to itself: wParam as the operation says, lParam the operation.
inline constexpr platform::UINT WM_MOTDET_DEFERRED = 0x659;

class CProfileSetupDlg;

class CMotDetDlg : public platform::Dialog {
 public:
  enum DeferredOp : platform::LPARAM {
    ContinueStart = 2,
    ShutdownOp = 4,
    ContinueStop = 8,
    ShowSelectionOp = 16,
    StartLocalOp = 32,
    StartRemoteOp = 64,
    StopRemoteOp = 128,
  };
  enum BusyFlag : unsigned {
    kStartPosted = 0x02,
    kShutdownWaiting = 0x04,
    kStopInProgress = 0x08,
    kSelectionWaiting = 0x10,
  };
  // Run-state images of the profile table.
  enum RunImage { kImageStopped = 0, kImageRunningHere = 1, kImageRunningRemote = 3 };

  // mainProgramWindow: the window from "CP:" (0: learnt later from PING_PONG or IDENTIFY).
  explicit CMotDetDlg(platform::HWND mainProgramWindow, CTickService* ticks = nullptr);
  ~CMotDetDlg() override;

  // Creates the window hidden, fills the profile table and opens the server link.
  bool Create();

  // Run control.
  void StartProfile(int id, int quiet);
  void StartLocal(int id);
  bool StartRemote(int id);
  void StopRemote(int id);
  bool StopProfile(int id, bool closeWhenIdle);
  void Shutdown();
  int FindRunning(int id) const;

  // Profile editing.
  void EditProfile(int id);
  void NewProfile(platform::WPARAM flags, platform::LPARAM preset);
  bool DeleteProfile(int id);

  // Display.
  void UpdateDisplay();
  void ShowSelection();
  void ClearPreview();
  void ResizeForPreview(int width, int height);

  // For the program's tests and screenshots.
  int DisplayedProfile() const { return m_displayedProfile; }
  platform::HWND MainProgramWindow() const { return m_mainWnd; }
  int WebPort() const { return m_webPort; }
  bool IsHidden() const { return m_hidden; }
  bool IsHiddenByUser() const { return m_hiddenByUser; }
  std::vector<int> RunningProfiles() const;
  // The window a running profile's thread sends its frame notices to (0: none, or not running).
  platform::HWND PreviewWindowOf(int id) const;
  QListWidget* ProfileTable() const { return m_list; }
  CLevelMeter* Meter() const { return m_meter; }
  const QImage& PreviewImage() const { return m_preview; }

 protected:
  platform::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override {}
  platform::LRESULT DefaultProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  struct Running {
    std::unique_ptr<CDetectionThread> thread;
  };

  // The main program's commands.
  platform::LRESULT OnFindOther(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnStartProfile(platform::WPARAM wParam, platform::LPARAM id);
  platform::LRESULT OnStopProfile(platform::WPARAM, platform::LPARAM id);
  platform::LRESULT OnEditProfile(platform::WPARAM, platform::LPARAM id);
  platform::LRESULT OnNewProfile(platform::WPARAM flags, platform::LPARAM preset);
  platform::LRESULT OnDeleteProfile(platform::WPARAM, platform::LPARAM id);
  platform::LRESULT OnUpdateProfile(platform::WPARAM, platform::LPARAM id);
  platform::LRESULT OnQuit(platform::WPARAM wParam, platform::LPARAM);
  platform::LRESULT OnDisappear(platform::WPARAM flag, platform::LPARAM);
  platform::LRESULT OnWake(platform::WPARAM, platform::LPARAM);
  // Opens the server link unless it is open (it cannot before a main program runs).
  void OpenServerLink();
  platform::LRESULT OnPingPong(platform::WPARAM, platform::LPARAM window);
  platform::LRESULT OnSetParam(platform::WPARAM code, platform::LPARAM value);
  // Own messages.
  platform::LRESULT OnDeferred(platform::WPARAM wParam, platform::LPARAM op);
  platform::LRESULT OnNewFrame(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnHelp(platform::WPARAM, platform::LPARAM);
  platform::LRESULT OnSize(platform::WPARAM type, platform::LPARAM size);
  void OnTimer(platform::UINT_PTR id);
  void OnToggle();
  void OnEditButton();
  void OnViewLogs();
  void OnHideButton();

  // The setup dialog, modal over the window; true when it ended with OK.
  bool RunSetupDialog(CProfileSetupDlg& dialog);
  // Message 2066 when a modal dialog already runs over the window.
  bool RefuseWhileModal();
  // The password check with prompting: true (after message 2030) when the action must stop.
  bool PasswordRefuses(int id);
  // Whether the message being handled may command this window.
  bool SenderAllowed() const;
  void PostDeferred(platform::WPARAM wParam, DeferredOp op, bool later);
  void ToggleDisplayedProfile();
  void FillProfileList();
  void CreateButtons();
  void CreateMenuButton();
  void SortProfiles();
  void SelectOnly(QListWidgetItem* item);
  void OnSelectionChanged(bool lost, bool gained);
  // Takes the template's picture control as the preview, showing the template's picture.
  void SetUpPreview();
  void DrawCellOverlay(const std::vector<std::uint32_t>& cells, int columns, int rows);
  // Paints again the part of the preview picture that changed (picture pixels).
  void ShowPreview(const QRect& changed);
  // `text` in place of the picture, on the preview's black.
  void ShowNoPicture(const char* text);
  // Neither hidden nor out of sight: new frames are shown.
  bool PreviewSeen() const;
  void HideWindow(bool byUser);
  void ShowAgain();
  void SetHidden(bool hidden);
  void SetToolTips(bool on);
  void SavePosition();
  void RestorePosition();
  void ShowAbout();
  // The profile's table item (the last one with its id) or nullptr.
  QListWidgetItem* FindItem(int id) const;
  void SetItemImage(QListWidgetItem* item, int image);
  int PendingStops() const;
  void DeleteProfileKeys(int id);
  void ReportDeleteLogsFailure();
  bool IsBusy(unsigned except = 0) const { return (m_busy & ~except) != 0; }

  platform::HWND m_mainWnd;
  CTickService* m_ticks;
  int m_webPort = 80;
  int m_displayedProfile = -1;
  bool m_hidden = true;
  bool m_hiddenByUser = true;
  bool m_modalOpen = false;
  bool m_tableFocus = false;
  bool m_quitPosted = false;

  std::vector<Running> m_runningThreads;
  std::unique_ptr<CDetectionThread> m_pendingStart;
  int m_pendingQuiet = 0;
  int m_startRetries = 0;
  int m_stopRetries = 0;
  int m_stoppingProfile = -1;
  unsigned m_busy = 0;
  std::vector<std::pair<platform::WPARAM, DeferredOp>> m_later;
  std::set<int> m_deleteKeysAfterStop;

  QPointer<QListWidget> m_list;
  QPointer<QLabel> m_previewLabel;
  QPointer<CLevelMeter> m_meter;
  QPointer<QWidget> m_client;
  QPointer<CaptionStrip> m_caption;
  QPointer<QToolButton> m_menuButton;
  QPointer<CImageButton> m_toggleButton;
  QPointer<CImageButton> m_editButton;
  QPointer<CImageButton> m_logsButton;
  QPixmap m_buttonImages;
  QImage m_preview;
  // The frame the picture shows (its 3-byte pixels, rows packed), when m_keptFrameShown, and
  // the cell overlay drawn over it.
  std::vector<std::uint8_t> m_keptFrame;
  bool m_keptFrameShown = false;
  const char* m_noPictureShown = nullptr;  // the picture is this "no picture" message
  std::vector<std::uint32_t> m_overlayCells;
  int m_overlayColumns = 0;
  int m_overlayRows = 0;
  bool m_frameShown = false;
  int m_previewWidth = 240;
  int m_previewHeight = 180;
  QRect m_previewArea;
  int m_minPreviewWidth = 0;
  int m_minPreviewHeight = 0;
  int m_posX = 0;
  int m_posY = 0;
  bool m_positionKnown = false;
};

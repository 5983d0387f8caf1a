#include "console/app/ManagerDlg.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTreeWidget>
#include <QWidget>

#include "common/SuiteMessages.h"
#include "console/app/ModelLink.h"
#include "console/app/SplashWnd.h"
#include "console/app/StatusPictures.h"
#include "console/controls/MainLayout.h"
#include "platform/base/LittleEndian.h"
#include "platform/bus/Bus.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

namespace {

constexpr char kManagerKey[] = "Manager";
constexpr int kNotSet = -10000;
constexpr platform::WPARAM kAllModuleGroups = 63;
constexpr platform::UINT kCommandShowModuleTree = 1001;
constexpr platform::UINT kCommandShowSourceTree = 1002;
constexpr int kTrayPopup = 14;

// Closes the dialogs and boxes the start-up waits in, newest first, as a quit closes them once
// the start-up is over: each ends as its Cancel or close button ends it.
void CloseModalWindows() {
  QWidget* last = nullptr;
  while (QWidget* modal = QApplication::activeModalWidget()) {
    if (modal == last) break;  // one that stays open on close
    last = modal;
    modal->close();
  }
}

// Escape is no command of the main window: the dialog would take it for Cancel, which ends the
// suite (at once, once its question was turned off), while the key was meant for a menu that
// had just closed or for nothing. Keys the window's controls take (a rename) never reach it.
class EscapeIgnored : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject*, QEvent* event) override {
    return event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape;
  }
};

}  // namespace

WindowRecord WindowRecord::Default() {
  WindowRecord record;
  record.field = {0x100000, kNotSet, kNotSet, kNotSet, kNotSet, kNotSet, 0, 0, 0, kNotSet, kNotSet, kNotSet, kNotSet};
  return record;
}

WindowRecord WindowRecord::Decode(const std::uint8_t* bytes, std::size_t size) {
  WindowRecord record = Default();
  if (size != kWindowRecordSize) return record;
  for (std::size_t i = 0; i < record.field.size(); ++i) {
    record.field[i] = platform::LoadI32(bytes + 4 * i);
  }
  return record;
}

void WindowRecord::Encode(std::uint8_t* bytes) const {
  for (std::size_t i = 0; i < field.size(); ++i) platform::StoreU32(bytes + 4 * i, static_cast<std::uint32_t>(field[i]));
}

bool PlaceFromRecord(WindowRecord& record, int screenWidth, int screenHeight, Placement* placement) {
  int& left = record.field[1];
  int& top = record.field[2];
  // A record of a window larger than the window may be gives it its largest size.
  int width = std::min(record.field[3], kMaximumWindow.width());
  int height = std::min(record.field[4], kMaximumWindow.height());
  if (record.field[6] != screenWidth || record.field[7] != screenHeight) {
    for (int i = 9; i < 13; ++i) record.field[i] = kNotSet;
    if (left < -9999) left = 32;
    if (top < -9999) top = 32;
  } else if (left < -9999 || top < -9999) {
    return false;
  }
  if (width < 1 || height < 1) return false;
  // Whole on this screen, whatever screen the record was taken on (a window stored larger than
  // the screen, or past its edge): moved back first, then narrowed where it is still too big.
  if (screenWidth > 0 && screenHeight > 0) {
    left = std::max(0, std::min(left, screenWidth - width));
    top = std::max(0, std::min(top, screenHeight - height));
    width = std::min(width, screenWidth - left);
    height = std::min(height, screenHeight - top);
  }
  *placement = {left, top, width, height};
  return true;
}

CManagerDlg::CManagerDlg(ManagerHost& host, ManagerModel& model, CRegKeyTree& settings)
    : Dialog(kManagerTemplate), m_host(host), m_model(model), m_settings(settings), m_timers(model) {
  Map(this)
      .Timer(&CManagerDlg::OnTimerCall)
      .Message(WM_TAMREL_SHOW_FROM_OTHER, &CManagerDlg::OnShowFromOther)
      .Message(WM_TAMREL_FINDOTHER, &CManagerDlg::OnFindOther)
      .Message(WM_TAMREL_QUIT, &CManagerDlg::OnTamrelQuit)
      .Message(kTrayCallbackMessage, &CManagerDlg::OnTrayNotify)
      .Message(platform::WM_SYSCOMMAND, &CManagerDlg::OnSysCommand)
      .Message(platform::WM_QUERYENDSESSION, &CManagerDlg::OnQueryEndSession)
      .Command(kCommandShowModuleTree, &CManagerDlg::OnShowModuleTree)
      .Command(kCommandShowSourceTree, &CManagerDlg::OnShowSourceTree)
      .Command(kCloseButtonId, &CManagerDlg::OnCancel)
      .Command(kMinimiseButtonId, &CManagerDlg::MinimizeToTray)
      .Command(kLogoButtonId, &CManagerDlg::OnSystemMenuButton);
  m_limitResources = !m_settings.GetStringDefault(nullptr, "Limit Resources", "").empty();
}

CManagerDlg::~CManagerDlg() = default;

platform::LRESULT CManagerDlg::WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  // The window's own QUIT broadcast at shut-down comes back to it.
  if (message == WM_TAMREL_QUIT && static_cast<platform::HWND>(lParam) == GetSafeHwnd()) return 0;
  platform::LRESULT reply = 0;
  if (message != WM_TAMREL_FINDOTHER && message >= 0xC000) {
    // Once the shut-down has begun the model's lists are being taken down: its messages wait no
    // more for it.
    if (m_shutdownBegun) return 0;
    if (m_model.HandleMessage(message, wParam, lParam, &reply)) return reply;
  }
  if (message == platform::WM_COMMAND && !m_shutdownBegun && m_model.HandleCommand(platform::LOWORD(wParam))) return 0;
  return Dialog::WindowProc(message, wParam, lParam);
}

void CManagerDlg::OnTimerCall(platform::UINT_PTR id) { m_timers.OnTimer(id); }

void CManagerDlg::Step(ManagerStep step) { m_model.Reached(step); }

bool CManagerDlg::Go(ManagerStep step) {
  if (m_deferredShutdown >= 0) return false;
  Step(step);
  return true;
}

void CManagerDlg::SplashStatus(int position, platform::UINT id) {
  if (CSplashWnd* splash = m_host.Splash()) splash->SetStatus(position, id);
}

void CManagerDlg::LoadManagerSettings() {
  m_hideHW = m_settings.GetDwordDefault(kManagerKey, "HideHW", 1);
  m_noWarnShutdown = m_settings.GetDwordDefault(kManagerKey, "NoWarnShutdown", 0) != 0;
  m_noWarnOnline = m_settings.GetDwordDefault(kManagerKey, "NoWarnOnline", 0) != 0;
}

void CManagerDlg::InitDecorations() {
  QWidget* widget = Widget();
  if (!widget) return;
  const QIcon icon = platform::LoadIcon(128);
  if (!icon.isNull()) widget->setWindowIcon(icon);
  const int appearance = AppearanceIndexOfScheme(m_settings.GetStringDefault(nullptr, "Colors", ""));
  m_look.Create(widget, GetDlgItemAs<QTreeWidget>(kModuleTreeId), GetDlgItemAs<QTreeWidget>(kSourceTreeId), appearance,
                false);
  m_look.SetLimitResources(m_limitResources);
}

bool CManagerDlg::RunStartup() {
  Step(ManagerStep::FrameworkInit);
  m_model.AttachWindow(*this);
  m_model.EnsureClipDir();
  if (!Go(ManagerStep::Background)) return false;
  // The scheme's colour map is made (or read from its cache) before the first picture loads.
  EnsureColorMap();
  SplashStatus(1, 2222);
  if (!Go(ManagerStep::DecorationsInit)) return false;
  InitDecorations();
  if (!Go(ManagerStep::ModuleSet)) return false;
  m_model.CreateModuleSet();
  if (!Go(ManagerStep::ManagerSettings)) return false;
  LoadManagerSettings();
  if (!Go(ManagerStep::BottomBar)) return false;
  m_model.CreateBottomBar();
  if (!m_noWarnOnline) {
    Step(ManagerStep::OnlineWarning);
    CSplashWnd* splash = m_host.Splash();
    if (splash) splash->Show(platform::SW_HIDE);
    m_modalDialog = true;
    const bool dontShowAgain = m_model.ShowOnlineWarning();
    m_modalDialog = false;
    if (splash) splash->Show(platform::SW_SHOW);
    if (dontShowAgain) m_settings.SetDword(kManagerKey, "NoWarnOnline", 1);
  }
  SplashStatus(2, 2223);
  if (!Go(ManagerStep::Trees)) return false;
  m_model.BuildTrees(m_host.Splash());
  if (!Go(ManagerStep::DynamicDns)) return false;
  // "Setup" tells a first start; the placement below reads it again with the layout.
  m_firstStart = m_settings.GetDwordDefault(kManagerKey, "Setup", 0) == 0;
  m_model.StartDynamicDns(m_host.Splash(), m_firstStart);
  if (!Go(ManagerStep::HideHardware)) return false;
  m_model.ApplyHideHardware(m_hideHW);
  if (!Go(ManagerStep::ViewerLimits)) return false;
  m_model.CreateViewerLimits();
  if (!Go(ManagerStep::WebAddress)) return false;
  m_model.BuildWebAddress();
  SplashStatus(3, 2224);
  if (!Go(ManagerStep::FrameSources)) return false;
  m_model.StartFrameSources();
  if (!Go(ManagerStep::PlaceWindow)) return false;
  PlaceWindow();
  if (!Go(ManagerStep::StartTimers)) return false;
  SetTimer(kSchedulerTimer, kSchedulerPeriodMs);
  SetTimer(kHousekeepingTimer, kHousekeepingPeriodMs);
  if (!Go(ManagerStep::PingPong)) return false;
  platform::PostMessage(platform::HWND_BROADCAST, WM_TAMREL_PING_PONG, 0, static_cast<platform::LPARAM>(GetSafeHwnd()));
  if (!Go(ManagerStep::ServerLink)) return false;
  m_model.OpenServerLink(GetSafeHwnd());
  if (m_firstStart) {
    Step(ManagerStep::FirstStartActivation);
    m_model.ActivateAllGroups();
  }
  SplashStatus(4, 2226);
  if (!Go(ManagerStep::WebServer)) return false;
  m_model.StartWebServer(GetSafeHwnd());
  m_model.StartMirror();
  SplashStatus(4, 2225);
  if (!Go(ManagerStep::CaptureAndAutostarts)) return false;
  const std::string delay = m_settings.GetStringDefault(nullptr, "Start Delay", "");
  m_startDelay = static_cast<platform::DWORD>(std::strtoul(delay.c_str(), nullptr, 10));
  m_model.StartCaptureAndAutostarts(GetSafeHwnd(), m_startDelay, m_host.Splash());
  if (!Go(ManagerStep::LocalViews)) return false;
  m_model.OpenLocalViews(m_startInTray);
  if (!Go(ManagerStep::SplashDone)) return false;
  if (CSplashWnd* splash = m_host.Splash()) splash->SetProgressPos(5);
  m_host.DestroySplash();
  if (!Go(ManagerStep::Scheduler)) return false;
  m_model.EnableScheduler();
  if (!Go(ManagerStep::HostName)) return false;
  if (m_model.HostName().empty()) {
    m_modalDialog = true;
    m_model.ShowHostNameDialog();
    m_modalDialog = false;
    m_model.BuildWebAddress();
  } else {
    m_model.UseHostNameAsPageTag(m_model.HostName());
  }
  if (!Go(ManagerStep::Pages)) return false;
  m_model.WritePages();
  if (!Go(ManagerStep::TimerRuns)) return false;
  m_timers.OnTimer(kHousekeepingTimer);
  m_timers.OnTimer(kSchedulerTimer);
  m_timers.OnTimer(kAnimationTimer);
  m_startupComplete = true;
  if (!Go(ManagerStep::Liveness)) return false;
  m_model.StartResourceMonitor(GetSafeHwnd());
  if (!Go(ManagerStep::TrayIcon)) return false;
  m_model.LayOutControls();
  m_look.LayoutControls();
  m_tray.Add(this, kTrayIconId, kTrayCallbackMessage, platform::LoadIcon(kTrayIconBase + m_trayIconIndex),
             platform::LoadString(2056));
  if (!Go(ManagerStep::ShowWindow)) return false;
  if (!m_startInTray) {
    ShowWindow(platform::SW_SHOW);
    if (QWidget* widget = Widget()) {
      // One pixel taller lays the shown window out once more; it then goes back to the height it
      // was placed with, so that what the exit stores is what the start was given.
      const QRect r = widget->geometry();
      widget->setGeometry(r.x(), r.y(), r.width(), r.height() + 1);
      widget->setGeometry(r);
    }
  } else if (!platform::TrayIcon::IsSystemTrayAvailable()) {
    // No notification area to start in: the window starts minimised instead of unreachable.
    ShowWindow(platform::SW_SHOWMINIMIZED);
  } else {
    if (m_limitResources) m_model.ReleaseWindowResources();
    m_look.ReleaseResources();
    m_hiddenInTray = true;
  }
  return true;
}

platform::BOOL CManagerDlg::OnInitDialog() {
  if (QWidget* widget = Widget()) widget->installEventFilter(new EscapeIgnored(widget));
  m_inStartup = true;
  RunStartup();
  m_inStartup = false;
  m_host.DestroySplash();
  if (m_deferredShutdown >= 0) Shutdown(m_deferredShutdown);
  return FALSE;
}

void CManagerDlg::PlaceWindow() {
  std::uint8_t bytes[kWindowRecordSize];
  platform::DWORD size = 0;
  const bool read = m_settings.GetBinary(kManagerKey, "Position", bytes, sizeof bytes, nullptr, 0, &size) ==
                    platform::ERROR_SUCCESS;
  m_record = read ? WindowRecord::Decode(bytes, size) : WindowRecord::Default();
  if (m_settings.GetDwordDefault(kManagerKey, "Setup", 0) != 0) m_firstStart = false;
  ShowTree(static_cast<int>(m_settings.GetDwordDefault(kManagerKey, "Display", 2)));
  QWidget* widget = Widget();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!widget || !screen) return;
  const QSize area = screen->size();
  Placement placement;
  if (PlaceFromRecord(m_record, area.width(), area.height(), &placement)) {
    widget->setGeometry(placement.left, placement.top, placement.width, placement.height);
  } else if (m_look.IsCreated()) {
    widget->resize(m_look.DefaultClientSize());
  }
}

void CManagerDlg::ShowTree(int mode) {
  if (mode != 0 && mode != 2) return;
  if (mode == m_display) return;
  QWidget* moduleTree = GetDlgItem(kModuleTreeId);
  QWidget* sourceTree = GetDlgItem(kSourceTreeId);
  if (moduleTree) moduleTree->setVisible(mode == 0);
  if (sourceTree) sourceTree->setVisible(mode == 2);
  m_display = mode;
}

void CManagerDlg::SaveLayout() {
  if (m_display == 0 || m_display == 2) m_settings.SetDword(kManagerKey, "Display", static_cast<platform::DWORD>(m_display));
  if (QWidget* widget = Widget()) {
    const QRect r = widget->geometry();
    m_record.field[1] = r.x();
    m_record.field[2] = r.y();
    m_record.field[3] = r.width();
    m_record.field[4] = r.height();
    // The last height above the minimum: a window shrunk to its minimum keeps the one before.
    if (r.height() > widget->minimumHeight()) m_record.field[5] = r.height();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      m_record.field[6] = screen->size().width();
      m_record.field[7] = screen->size().height();
    }
    m_record.field[8] = 0;
  }
  std::uint8_t bytes[kWindowRecordSize];
  m_record.Encode(bytes);
  m_settings.SetBinary(kManagerKey, "Position", bytes, sizeof bytes);
  m_settings.SetDword(kManagerKey, "Setup", 1);
}

void CManagerDlg::OnCancel() {
  if (m_shutdownBegun) return;
  if (!m_noWarnShutdown) {
    bool dontAsk = false;
    m_modalDialog = true;
    const bool confirmed = m_model.ConfirmShutdown(&dontAsk);
    m_modalDialog = false;
    if (!confirmed) return;
    if (dontAsk) m_settings.SetDword(kManagerKey, "NoWarnShutdown", 1);
  }
  Shutdown(0);
}

void CManagerDlg::Shutdown(int reason) {
  if (m_shutdownBegun) return;
  if (m_inStartup) {
    if (m_deferredShutdown < 0) m_deferredShutdown = reason;
    // The start-up stops at its next step; a question it asks (the host name) is not waited for.
    CloseModalWindows();
    return;
  }
  m_shutdownBegun = true;
  Step(ManagerStep::ReleaseLiveness);
  m_model.ReleaseLiveness();
  Step(ManagerStep::SavingSettings);
  if (QWidget* widget = Widget()) widget->update();
  m_model.ShowStatusText(2219);
  Step(ManagerStep::KillTimers);
  KillTimer(kSchedulerTimer);
  KillTimer(kAnimationTimer);
  m_animating = false;
  Step(ManagerStep::SaveLayout);
  SaveLayout();
  Step(ManagerStep::RemoveTray);
  m_tray.Delete();
  Step(ManagerStep::ClearPanelButtons);
  m_model.ClearPanelButtons();
  Step(ManagerStep::DeleteViewerLimits);
  m_model.DeleteViewerLimits();
  Step(ManagerStep::SaveAutostarts);
  m_model.SaveAutostarts();
  Step(ManagerStep::QuitIpNotifier);
  m_model.QuitIpNotifier();
  Step(ManagerStep::CloseLocalViews);
  m_model.CloseLocalViews();
  Step(ManagerStep::ClosingModules);
  m_model.ShowStatusText(2220);
  Step(ManagerStep::StopModules);
  m_model.StopModules();
  Step(ManagerStep::DeleteNodes);
  m_model.DeleteNodes();
  Step(ManagerStep::WaitModules);
  for (int i = 0; i < m_model.ModuleCount(); ++i) {
    // About 20 s per module program; one that does not end by then is ended, so that none is
    // left running without the program that watches it.
    for (int poll = 0; poll < kModuleWaitPolls && m_model.ModuleHoldsProcess(i); ++poll) {
      m_model.WaitModule(i, kModuleWaitPollMs);
    }
    if (m_model.ModuleHoldsProcess(i)) m_model.EndModule(i);
  }
  m_model.DeleteModules();
  Step(ManagerStep::StopFrameSources);
  m_model.StopFrameSources();
  Step(ManagerStep::StoppingCapture);
  m_model.ShowStatusText(2221);
  Step(ManagerStep::CloseCapturePrograms);
  const int restartMode = m_host.RestartMode();
  if (!m_model.CloseCapturePrograms(restartMode != 0) && restartMode == 1) {
    platform::MessageBox(platform::LoadString(2228), platform::LoadString(2062), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    m_host.SetRestartMode(0);
  }
  Step(ManagerStep::QuitWebServer);
  m_model.QuitWebServer();
  Step(ManagerStep::BroadcastQuit);
  platform::PostMessage(platform::HWND_BROADCAST, WM_TAMREL_QUIT, kQuitEverything, static_cast<platform::LPARAM>(GetSafeHwnd()));
  Step(ManagerStep::ReleaseBottomStrip);
  m_model.ReleaseBottomStrip();
  Step(ManagerStep::CloseMsgproc);
  if (const platform::HWND msgproc = platform::FindWindow(nullptr, kMsgprocWindowTitle)) {
    platform::PostMessage(msgproc, platform::WM_CLOSE, 0, 0);
  }
  Step(ManagerStep::CloseServerLink);
  m_model.CloseServerLink();
  if (reason == 2) {
    Step(ManagerStep::LowResourcesMessage);
    ShowWindow(platform::SW_HIDE);
    char stamp[128] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%x %X", &local);
    platform::MessageBox(std::string(stamp) + "\n" + platform::LoadString(2388), platform::LoadString(2062),
                         platform::MB_OK | platform::MB_ICONSTOP);
  }
  Step(ManagerStep::DeleteFrameSources);
  m_model.DeleteFrameSources();
  Step(ManagerStep::EndChildren);
  m_model.EndRemainingChildren();
  Step(ManagerStep::PostQuit);
  platform::PostQuitMessage(0);
}

void CManagerDlg::StartStatusAnimation() {
  if (m_animating || m_shutdownBegun || !GetSafeHwnd()) return;
  m_animating = SetTimer(kAnimationTimer, kAnimationPeriodMs) != 0;
}

void CManagerDlg::StopStatusAnimation() {
  if (!m_animating) return;
  KillTimer(kAnimationTimer);
  m_animating = false;
}

void CManagerDlg::ShowStatus(int iconIndex, bool webcasting) {
  if (iconIndex < 0 || iconIndex > 3) iconIndex = 0;
  m_statusWebcasting = webcasting;
  if (iconIndex != m_trayIconIndex) {
    m_trayIconIndex = iconIndex;
    if (m_tray.IsAdded()) {
      m_tray.SetIcon(platform::LoadIcon(kTrayIconBase + static_cast<platform::UINT>(iconIndex)));
      ++m_trayUpdates;
    }
  }
  if (m_hiddenInTray) return;
  QWidget* widget = Widget();
  if (widget && iconIndex != m_windowIconIndex) {
    const QIcon icon = m_look.Resources().StateIcon(iconIndex);
    if (!icon.isNull()) widget->setWindowIcon(icon);
    m_windowIconIndex = iconIndex;
  }
  const unsigned int bitmap = WebcastBitmap(iconIndex);
  CPanelButton* panel = m_look.IsCreated() ? m_look.Panel(0) : nullptr;
  if (!panel || (bitmap == m_webcastBitmap && webcasting == m_webcasting)) return;
  if (bitmap != m_webcastBitmap) {
    panel->SetIconBitmap(bitmap, nullptr, 2);
    m_webcastBitmap = bitmap;
  }
  // The caption follows the webcasting state even when the picture stays (a running profile's
  // motion picture outlasts the webcast).
  if (webcasting != m_webcasting) {
    m_webcasting = webcasting;
    panel->SetCaption(platform::LoadString(webcasting ? 2307 : 2306));
  }
  panel->update();
}

void CManagerDlg::MinimizeToTray() {
  if (m_hiddenInTray) return;
  // A desktop without a notification area shows no icon to come back by: the window only
  // minimises there.
  if (!platform::TrayIcon::IsSystemTrayAvailable()) {
    ShowWindow(platform::SW_MINIMIZE);
    return;
  }
  ShowWindow(platform::SW_HIDE);
  m_look.ReleaseResources();
  m_hiddenInTray = true;
  m_model.AnnounceDisappear(true);
  m_model.ShowLocalViews(false);
}

void CManagerDlg::RestoreFromTray() {
  const bool wasInTray = m_hiddenInTray;
  if (m_hiddenInTray) m_look.ReloadResources();
  m_hiddenInTray = false;
  // A window minimised before it went to the tray (a desktop without one minimises it) keeps
  // asking the window manager to map it minimised, even after the manager restored it: it is made
  // normal again before it shows, so that the first restore shows it.
  if (QWidget* widget = Widget(); widget && wasInTray) {
    const Qt::WindowStates normal = widget->windowState() & ~Qt::WindowMinimized;
    widget->setWindowState(normal | Qt::WindowMinimized);
    widget->setWindowState(normal);
  }
  ShowWindow(platform::SW_SHOW);
  if (Widget() && Widget()->isMinimized()) ShowWindow(platform::SW_RESTORE);
  if (wasInTray) m_model.AnnounceDisappear(false);
  m_model.ShowLocalViews(true);
  SetForegroundWindow();
  // The window icon and the webcast panel were left as they were while the window was away.
  m_windowIconIndex = -1;
  ShowStatus(m_trayIconIndex, m_statusWebcasting);
}

platform::LRESULT CManagerDlg::OnShowFromOther(platform::WPARAM, platform::LPARAM) {
  if (m_shutdownBegun) return 0;
  // Asked inside one of the start-up's waits: the window shows as the start-up's last step.
  if (m_inStartup) {
    m_startInTray = false;
  } else {
    RestoreFromTray();
  }
  return 0;
}

// A second copy looks for this window: the reply is the message's own number.
platform::LRESULT CManagerDlg::OnFindOther(platform::WPARAM, platform::LPARAM) { return WM_TAMREL_FINDOTHER.Get(); }

platform::LRESULT CManagerDlg::OnTamrelQuit(platform::WPARAM wParam, platform::LPARAM lParam) {
  // The window's own broadcast at shut-down comes back to it.
  if (static_cast<platform::HWND>(lParam) == GetSafeHwnd()) return 0;
  if (wParam == kQuitShutdown) {
    Shutdown(0);
  } else if (wParam == kQuitLowResources) {
    m_host.SetRestartMode(2);
    Shutdown(2);
    platform::MessageBox(platform::LoadString(2388), platform::LoadString(2062), platform::MB_OK | platform::MB_ICONSTOP);
  }
  return 0;
}

platform::LRESULT CManagerDlg::OnTrayNotify(platform::WPARAM, platform::LPARAM mouse) {
  if (m_shutdownBegun) return 0;
  if (mouse == platform::WM_LBUTTONDBLCLK) {
    RestoreFromTray();
  } else if (mouse == platform::WM_RBUTTONDOWN) {
    // While a dialog of the window is open the window only comes forward (out of the tray, as a
    // restore brings it). The menu itself needs no window: one in the tray stays there.
    if (m_modalDialog) {
      if (m_hiddenInTray) {
        RestoreFromTray();
      } else {
        SetForegroundWindow();
      }
      return 0;
    }
    if (!m_hiddenInTray) SetForegroundWindow();
    platform::Menu menus;
    if (!platform::LoadMenu(131, &menus)) return 0;
    if (platform::Menu* tray = menus.GetSubMenu(kTrayPopup)) {
      tray->SetMenuDefaultItem(32782);
      // The webcasting state as the last status gave it: the panel's caption waits while the
      // window is in the tray, the menu does not.
      tray->EnableMenuItem(32848, platform::MF_BYCOMMAND | (m_statusWebcasting ? platform::MF_GRAYED : platform::MF_ENABLED));
      tray->EnableMenuItem(32849, platform::MF_BYCOMMAND | (m_statusWebcasting ? platform::MF_ENABLED : platform::MF_GRAYED));
      EnableUpdateIpAddress(*tray);
      const QPoint cursor = QCursor::pos();
      tray->TrackPopupMenu(platform::TPM_RIGHTBUTTON, cursor.x(), cursor.y(), this);
    }
    platform::PostMessage(GetSafeHwnd(), platform::WM_NULL, 0, 0);
  }
  return 0;
}

platform::LRESULT CManagerDlg::OnSysCommand(platform::WPARAM command, platform::LPARAM lParam) {
  switch (command & 0xFFF0) {
    case platform::SC_MINIMIZE:
      MinimizeToTray();
      return 0;
    default: break;
  }
  switch (command) {
    case kCommandExit: Shutdown(0); return 0;
    case kCommandHideInTray: MinimizeToTray(); return 0;
    // The system menu's own items are the About, Update IP Address and Configure commands.
    case kSysCommandAbout:
      if (m_shutdownBegun) return 0;
      m_modalDialog = true;
      m_model.HandleCommand(kCommandAbout);
      m_modalDialog = false;
      return 0;
    case kSysCommandUpdateIp:
      if (!m_shutdownBegun) m_model.HandleCommand(kSysCommandUpdateIp);
      return 0;
    case kSysCommandConfigure:
      if (!m_shutdownBegun) m_model.HandleCommand(kCommandConfigure);
      return 0;
    default: return DefaultProc(platform::WM_SYSCOMMAND, command, lParam);
  }
}

void CManagerDlg::MoveControlBy(int controlId, int dx, int dy) {
  if (QWidget* control = GetDlgItem(controlId)) control->move(control->pos() + QPoint(dx, dy));
}

platform::Menu CManagerDlg::SystemMenu() {
  platform::Menu menu;
  menu.AppendMenu(platform::MF_STRING, static_cast<platform::UINT>(platform::SC_RESTORE), "&Restore");
  menu.AppendMenu(platform::MF_STRING, static_cast<platform::UINT>(platform::SC_MINIMIZE), "Mi&nimize");
  menu.AppendMenu(platform::MF_SEPARATOR);
  menu.AppendMenu(platform::MF_STRING, static_cast<platform::UINT>(platform::SC_CLOSE), "&Close");
  menu.AppendMenu(platform::MF_SEPARATOR);
  menu.AppendMenu(platform::MF_STRING, kSysCommandAbout, platform::LoadString(2023));
  menu.AppendMenu(platform::MF_STRING, kSysCommandUpdateIp, platform::LoadString(2176));
  menu.AppendMenu(platform::MF_STRING, kSysCommandConfigure, platform::LoadString(2216));
  EnableUpdateIpAddress(menu);
  return menu;
}

void CManagerDlg::OnSystemMenuButton() {
  if (m_shutdownBegun) return;
  const platform::Menu menu = SystemMenu();
  QPoint corner = QCursor::pos();
  if (CSchemeBitmapButton* logo = m_look.IsCreated() ? m_look.Logo() : nullptr) corner = logo->mapToGlobal(QPoint(0, logo->height()));
  const platform::UINT choice = menu.TrackPopupMenu(platform::TPM_RETURNCMD | platform::TPM_RIGHTBUTTON, corner.x(), corner.y(), this);
  if (choice == static_cast<platform::UINT>(platform::SC_CLOSE)) {
    OnCancel();
  } else if (choice == static_cast<platform::UINT>(platform::SC_RESTORE)) {
    RestoreFromTray();
  } else if (choice != 0) {
    OnSysCommand(choice, 0);
  }
}

platform::LRESULT CManagerDlg::OnQueryEndSession(platform::WPARAM, platform::LPARAM) {
  Shutdown(0);
  return TRUE;
}

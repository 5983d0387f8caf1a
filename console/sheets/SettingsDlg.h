#pragma once
// The Configure sheet: General, Web Services, Web Page, Dynamic DNS and TMMIRROR. Buttons that
// act at once (the log-on entry, the web server start and stop, the bandwidth Apply, the host
// name update, the mirror start and stop) do so from their pages; OK stores the rest and
// applies it to the main window in a fixed order (ApplySettings).
//
//   CSettingsDlg dlg(mainWnd, context, startPage);
//   const INT_PTR result = dlg.DoModal();   // IDOK, IDCANCEL, or 3 for a reconfiguration
//   if (result == IDOK) ApplySettings(settings, dlg.Values(), dlg.Context(), host);
//
// Start pages: 0 General, 1 Web Services, 2 Dynamic DNS; any other opens General.

#include <functional>
#include <string>

#include "common/InstallationSettings.h"
#include "console/sheets/SheetSupport.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"

class CRegKeyTree;
class CSettingsDlg;

// What a host name registration through the busy dialog gave: 0 success (text: the full name and
// the address the service reported), -1 the user closed the busy dialog, else the failure text.
struct HostNameUpdateResult {
  int result = 0;
  std::string text;
};

// What the sheet needs of the main window.
struct SettingsContext {
  CRegKeyTree* settings = nullptr;
  std::string installDir;
  platform::HWND mainWindow = 0;
  platform::HWND supervisorWindow = 0;  // from its IDENTIFY of kind 8; 0 when none
  int bandwidthBudget = 0;              // the connection table's budget, kbps
  int bandwidthCeiling = InstallationSettings::kDefaultBandwidthCeiling;  // the installation's, kbps
  bool displayByModule = false;
  bool fastPreview = false;
  bool hideHardware = false;
  std::string defaultMirrorPassword;    // the installation's; none built in
  int webServerPort = 80;               // as the supervisor reported it
  std::string dnsDomain;                // the dynamic DNS service's domain
  // The main window's copies of the web page and host name settings.
  bool useDynIndex = true;
  bool useJsIndex = false;
  bool dynIndexMdLogs = false;
  bool dynIndexMirror = false;
  bool dynIndexClips = true;
  std::string dynIndexName = "index";
  int audioRate = 4;
  bool dynamicHost = false;
  // The sheet's top-left corner of its last run in this program run; -10000 when none.
  int x = -10000;
  int y = -10000;
  // "&Apply" of the bandwidth: the caller sets the budget and rebalances.
  std::function<void(int kbps)> applyBandwidth;
  // The page's web server start or stop, told at once so that the main window never holds a
  // supervisor that is gone (a stop followed by Cancel).
  std::function<void(platform::HWND supervisor)> supervisorChanged;
  // The supervisor process the page started, whose announcements the main window is to take.
  std::function<void(platform::DWORD pid)> supervisorStarted;
  // Registers the host name with the dynamic DNS service through the busy dialog with the
  // progress text of that id (2329 update, 2332 change).
  std::function<HostNameUpdateResult(const std::string& hostName, platform::UINT progressText)> updateHostName;
  // Whether the program a reconfiguration runs (choice 1 local sources, 2 network sources) is
  // installed; unset: it is.
  std::function<bool(int choice)> reconfigureInstalled;
};

struct SettingsValues {
  std::string adminName, adminEmail;
  bool showAdminInfo = true;
  bool fastPreview = false;
  bool showHardware = true;
  bool displayByModule = false;
  int reconfigure = 0;   // 1 local sources, 2 network sources
  bool useTws = false;
  bool leaveTws = true;
  int bandwidth = 0;
  bool useMirror = false;
  platform::HWND supervisorWindow = 0;
  bool useDynIndex = true;
  bool useJsIndex = false;
  bool dynIndexMdLogs = false;
  bool dynIndexMirror = false;
  bool dynIndexClips = true;
  std::string dynIndexName = "index";
  int audioRate = 4;
  bool dynamicHost = false;
};

// The main window's side of the sheet's OK, in the order ApplySettings calls it.
class SettingsApplyHost {
 public:
  virtual ~SettingsApplyHost() = default;
  // 0 shows the module tree, 2 the source tree.
  virtual void SetDisplayMode(int mode) { (void)mode; }
  // The hide-administrator-information copy, then the applet's host properties file.
  virtual void SetHideAdminInfo(bool hide) { (void)hide; }
  virtual void SetFastPreview(bool on) { (void)on; }
  // "HideHW" changed: the source tree is built again with or without the capture devices.
  virtual void RebuildSourceTree(bool hideHardware) { (void)hideHardware; }
  virtual void SetStartupCopies(bool useTws, bool useMirror) { (void)useTws, (void)useMirror; }
  virtual void SetSupervisorWindow(platform::HWND window) { (void)window; }
  // The connection table's budget, then the rebalance.
  virtual void SetBandwidthBudget(int kbps) { (void)kbps; }
  virtual void SetWebPageCopies(const SettingsValues& values) { (void)values; }
  // The automatic update copy; the IP notifier is started or stopped with it. What is stored:
  // the updates as they are now (off when the notifier could not be started).
  virtual bool SetDynamicHost(bool on) { return on; }
  virtual void UpdateWebPageAddress() {}
  // The host name for the page generator ('-' as '_'); empty when none is stored.
  virtual void SetHostNameCopy(const std::string& name) { (void)name; }
  // The Enter Host Name dialog, modally.
  virtual void ShowHostNameDialog() {}
  // The per-source pages of every media source, then the dynamic index and audio-only pages.
  virtual void WriteAllPages() {}
};

// The page address of the Web Page page: "http://<host>.<domain>[:port]/", or
// ".../<page>.html" with the dynamic index on and a page name other than "index"; empty with no
// host name.
std::string PageAddress(const std::string& hostName, const std::string& domain, int port, bool dynamicIndex,
                        const std::string& pageName);
// A dynamic index page name the web root can hold: 1 to 64 ASCII letters, digits, '-' and '_'.
bool IsValidPageName(const std::string& name);

// Fills the values as the sheet shows them. An absent "Use TWS" or "Use Mirror" shows what the
// start-up does with it (off), so an unchanged OK keeps the start-up as it was.
SettingsValues LoadSettings(const SettingsContext& context);
// The sheet's OK, in order: the display mode; "AdminEmail", "AdminName", "ShowAdminInfo"; "Fast
// Preview"; "HideHW" when it changed; "Use TWS", "Leave TWS", "Use Mirror"; the supervisor;
// "Used Bandwidth" of "Webcast" when it differs from the budget; the web page values; "Dynamic
// Host"; the address; the host name (the Enter Host Name dialog when none is stored); the pages.
// `before` holds the main window's copies as the sheet was opened.
void ApplySettings(CRegKeyTree& settings, const SettingsValues& values, const SettingsContext& before,
                   SettingsApplyHost& host);

class CPgGeneral : public sheets::StoringPage {
 public:
  explicit CPgGeneral(CSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnLogon();
  void OnDisplay();
  void OnLocal() { Reconfigure(1); }
  void OnNetwork() { Reconfigure(2); }
  void Reconfigure(int choice);
  CSettingsDlg& m_dlg;
  std::string m_command;
};

class CPgWebServer : public sheets::StoringPage {
 public:
  explicit CPgWebServer(CSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnStartStop();
  void OnConfigure();
  void OnApplyBandwidth();
  void UpdateButtons();
  void ShowCurrent();
  CSettingsDlg& m_dlg;
  int m_current = 0;
  int m_applied = 0;
};

class CPgWebPage : public sheets::StoringPage {
 public:
  explicit CPgWebPage(CSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void UpdateEnabling();
  void UpdateAddress();
  CSettingsDlg& m_dlg;
  std::string m_hostName;
};

class CPgDNS : public sheets::StoringPage {
 public:
  explicit CPgDNS(CSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  void OnHelp() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnHostNameEdited();
  void OnUpdate() { UpdateHostName(false); }
  void OnChange() { UpdateHostName(true); }
  void UpdateHostName(bool change);
  CSettingsDlg& m_dlg;
  std::string m_registered;  // lower case
  bool m_edited = false;
};

class CPgMirror : public sheets::StoringPage {
 public:
  explicit CPgMirror(CSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;

 protected:
  platform::BOOL OnInitDialog() override;

 private:
  void OnStartStop();
  void OnPasswordChange();
  void ShowState();
  CSettingsDlg& m_dlg;
  std::string m_password;
  bool m_started = false;
};

class CSettingsDlg : public platform::PropertySheet {
 public:
  CSettingsDlg(platform::Wnd* parent, SettingsContext context, int startPage);

  SettingsContext& Context() { return m_context; }
  SettingsValues& Values() { return m_values; }

 protected:
  platform::BOOL OnInitDialog() override;
  // OK, Cancel and the close button remember the corner (Context().x, y) first.
  platform::LRESULT DefaultProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

 private:
  SettingsContext m_context;
  SettingsValues m_values;
  CPgGeneral m_general{*this};
  CPgWebServer m_webServer{*this};
  CPgWebPage m_webPage{*this};
  CPgDNS m_dns{*this};
  CPgMirror m_mirror{*this};
};

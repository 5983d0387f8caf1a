#pragma once
// The Configure sheet: General, Web Services and TMMIRROR. Buttons that act at once (the log-on
// entry, the web server start and stop, the bandwidth Apply, the mirror start and stop) do so
// from their pages; OK stores the rest (ApplySettings).
//
//   CSettingsDlg dlg(mainWnd, context, startPage);
//   const INT_PTR result = dlg.DoModal();   // IDOK, IDCANCEL, or 3 for a reconfiguration
//   if (result == IDOK) ApplySettings(settings, dlg.Values()); ... then the main window's copies
//
// Start pages: 0 General, 1 Web Services (2 Dynamic DNS is not offered and opens General).

#include <functional>
#include <string>

#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"

class CRegKeyTree;
class CSettingsDlg;

// What the sheet needs of the main window.
struct SettingsContext {
  CRegKeyTree* settings = nullptr;
  std::string installDir;
  platform::HWND mainWindow = 0;
  platform::HWND supervisorWindow = 0;  // from its IDENTIFY of kind 8; 0 when none
  int bandwidthBudget = 0;              // the connection table's budget, kbps
  int bandwidthCeiling = 128;           // the installation's ceiling, kbps
  bool displayByModule = false;
  bool fastPreview = false;
  bool hideHardware = false;
  std::string defaultMirrorPassword;    // the installation's; none built in
  // "&Apply" of the bandwidth: the caller sets the budget and rebalances.
  std::function<void(int kbps)> applyBandwidth;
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
};

// Fills the values as the sheet shows them. An absent "Use TWS" or "Use Mirror" shows what the
// start-up does with it (off), so an unchanged OK keeps the start-up as it was.
SettingsValues LoadSettings(const SettingsContext& context);
// The sheet's OK: "AdminEmail", "AdminName", "ShowAdminInfo", "Fast Preview", "HideHW", "Use TWS",
// "Leave TWS", "Use Mirror" and, when it changed, "Used Bandwidth" of "Webcast".
void ApplySettings(CRegKeyTree& settings, const SettingsValues& values, int budget);

class CPgGeneral : public platform::PropertyPage {
 public:
  explicit CPgGeneral(CSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  platform::BOOL OnApply() override { return OnKillActive(); }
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

class CPgWebServer : public platform::PropertyPage {
 public:
  explicit CPgWebServer(CSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  platform::BOOL OnApply() override { return OnKillActive(); }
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

class CPgMirror : public platform::PropertyPage {
 public:
  explicit CPgMirror(CSettingsDlg& dlg);
  platform::BOOL OnKillActive() override;
  platform::BOOL OnApply() override { return OnKillActive(); }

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

 private:
  SettingsContext m_context;
  SettingsValues m_values;
  CPgGeneral m_general{*this};
  CPgWebServer m_webServer{*this};
  CPgMirror m_mirror{*this};
};

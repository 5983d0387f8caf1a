#include "console/sheets/SettingsDlg.h"

#include <algorithm>
#include <cstdio>

#include <QSlider>

#include "common/RegKeyTree.h"
#include "common/SuiteMessages.h"
#include "console/sheets/SheetSupport.h"
#include "console/webcontrol/LogonAutostart.h"
#include "console/webcontrol/MirrorControl.h"
#include "console/webcontrol/WebServerStart.h"
#include "platform/bus/Bus.h"
#include "platform/process/Process.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

using platform::BN_CLICKED;
using platform::EN_CHANGE;

namespace {

std::string Format(platform::UINT id, int value) {
  char text[128];
  std::snprintf(text, sizeof text, platform::LoadString(id).c_str(), value);
  return text;
}

platform::UINT Check(bool on) { return on ? platform::BST_CHECKED : platform::BST_UNCHECKED; }

}  // namespace

SettingsValues LoadSettings(const SettingsContext& c) {
  SettingsValues v;
  CRegKeyTree& s = *c.settings;
  v.adminName = s.GetStringDefault(nullptr, "AdminName", "");
  v.adminEmail = s.GetStringDefault(nullptr, "AdminEmail", "");
  v.showAdminInfo = s.GetStringDefault(nullptr, "ShowAdminInfo", "1") == "1";
  v.fastPreview = c.fastPreview;
  v.showHardware = !c.hideHardware;
  v.displayByModule = c.displayByModule;
  v.useTws = s.GetDwordDefault(nullptr, "Use TWS", 0) != 0;
  v.leaveTws = s.GetDwordDefault(nullptr, "Leave TWS", 1) != 0;
  v.useMirror = s.GetDwordDefault(nullptr, "Use Mirror", 0) != 0;
  v.bandwidth = std::min(c.bandwidthCeiling, c.bandwidthBudget);
  v.supervisorWindow = c.supervisorWindow;
  return v;
}

void ApplySettings(CRegKeyTree& s, const SettingsValues& v, int budget) {
  s.SetString(nullptr, "AdminEmail", v.adminEmail.c_str());
  s.SetString(nullptr, "AdminName", v.adminName.c_str());
  s.SetString(nullptr, "ShowAdminInfo", v.showAdminInfo ? "1" : "0");
  s.SetDword("Manager", "Fast Preview", v.fastPreview ? 1 : 0);
  s.SetDword("Manager", "HideHW", v.showHardware ? 0 : 1);
  s.SetDword(nullptr, "Use TWS", v.useTws ? 1 : 0);
  s.SetDword(nullptr, "Leave TWS", v.leaveTws ? 1 : 0);
  s.SetDword(nullptr, "Use Mirror", v.useMirror ? 1 : 0);
  if (v.bandwidth != budget) s.SetDword("Webcast", "Used Bandwidth", static_cast<platform::DWORD>(v.bandwidth));
}

// ---- General --------------------------------------------------------------------------------------

CPgGeneral::CPgGeneral(CSettingsDlg& dlg) : PropertyPage(106), m_dlg(dlg) {
  Map(this)
      .Notify(1088, BN_CLICKED, &CPgGeneral::OnLogon)
      .Notify(1062, BN_CLICKED, &CPgGeneral::OnDisplay)
      .Notify(1063, BN_CLICKED, &CPgGeneral::OnDisplay)
      .Notify(1044, BN_CLICKED, &CPgGeneral::OnLocal)
      .Notify(1045, BN_CLICKED, &CPgGeneral::OnNetwork);
}

platform::BOOL CPgGeneral::OnInitDialog() {
  const SettingsValues& v = m_dlg.Values();
  m_command = LogonAutostart::TrayCommand(m_dlg.Context().installDir);
  SetDlgItemText(1051, v.adminName);
  SetDlgItemText(1052, v.adminEmail);
  CheckDlgButton(1146, Check(v.showAdminInfo));
  CheckDlgButton(1058, Check(v.fastPreview));
  CheckDlgButton(1034, Check(v.showHardware));
  CheckRadioButton(1062, 1063, v.displayByModule ? 1063 : 1062);
  EnableDlgItem(1034, !v.displayByModule);
  if (LogonAutostart::Folder().empty()) {
    EnableDlgItem(1088, false);
  } else {
    // Only an exact match of the command counts.
    CheckDlgButton(1088, Check(LogonAutostart::ReadMigrating() == m_command));
  }
  return TRUE;
}

void CPgGeneral::OnLogon() {
  if (IsDlgButtonChecked(1088) == platform::BST_CHECKED) {
    LogonAutostart::Write(LogonAutostart::kEntryName, m_command);
  } else {
    LogonAutostart::Remove(LogonAutostart::kEntryName);
  }
}

void CPgGeneral::OnDisplay() { EnableDlgItem(1034, IsDlgButtonChecked(1063) != platform::BST_CHECKED); }

void CPgGeneral::Reconfigure(int choice) {
  if (platform::MessageBox(this, platform::LoadString(2230), platform::LoadString(2091),
                           platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    return;
  }
  m_dlg.Values().reconfigure = choice;
  m_dlg.EndDialog(3);
}

platform::BOOL CPgGeneral::OnKillActive() {
  SettingsValues& v = m_dlg.Values();
  v.adminName = GetDlgItemText(1051).substr(0, 200);
  v.adminEmail = GetDlgItemText(1052);
  v.showAdminInfo = IsDlgButtonChecked(1146) == platform::BST_CHECKED;
  v.fastPreview = IsDlgButtonChecked(1058) == platform::BST_CHECKED;
  v.showHardware = IsDlgButtonChecked(1034) == platform::BST_CHECKED;
  v.displayByModule = IsDlgButtonChecked(1063) == platform::BST_CHECKED;
  return TRUE;
}

void CPgGeneral::OnHelp() { sheets::PostHelp(m_dlg.Context().mainWindow, 6); }

// ---- Web Services ---------------------------------------------------------------------------------

CPgWebServer::CPgWebServer(CSettingsDlg& dlg) : PropertyPage(183), m_dlg(dlg) {
  Map(this)
      .Notify(1025, BN_CLICKED, &CPgWebServer::OnStartStop)
      .Notify(1029, BN_CLICKED, &CPgWebServer::OnConfigure)
      .Notify(1185, BN_CLICKED, &CPgWebServer::OnApplyBandwidth);
}

platform::BOOL CPgWebServer::OnInitDialog() {
  const SettingsContext& c = m_dlg.Context();
  CheckDlgButton(1027, Check(m_dlg.Values().useTws));
  CheckDlgButton(1028, Check(m_dlg.Values().leaveTws));
  UpdateButtons();
  m_current = m_applied = m_dlg.Values().bandwidth;
  if (auto* slider = GetDlgItemAs<QSlider>(1180)) {
    slider->setRange(0, c.bandwidthCeiling);
    slider->setSingleStep(32);
    slider->setPageStep(256);
    slider->setValue(m_current);
    QObject::connect(slider, &QSlider::valueChanged, slider, [this](int position) {
      m_current = position;
      ShowCurrent();
    });
  }
  SetDlgItemText(1181, Format(2429, c.bandwidthCeiling));
  ShowCurrent();
  return TRUE;
}

void CPgWebServer::ShowCurrent() {
  SetDlgItemText(1182, Format(2430, m_current));
  EnableDlgItem(1185, m_current != m_applied);
}

void CPgWebServer::UpdateButtons() {
  const bool known = m_dlg.Values().supervisorWindow != 0;
  SetDlgItemText(1025, platform::LoadString(known ? 2094 : 2093));
  EnableDlgItem(1029, known);
}

void CPgWebServer::OnStartStop() {
  SettingsValues& v = m_dlg.Values();
  const SettingsContext& c = m_dlg.Context();
  if (!v.supervisorWindow) {
    platform::Process process;
    if (!SpawnWebServerSupervisor(c.installDir, c.mainWindow, process)) {
      // One message: with no process there is no window to wait for.
      platform::MessageBox(this, platform::LoadString(2150), platform::LoadString(2062),
                           platform::MB_OK | platform::MB_ICONEXCLAMATION);
    } else {
      platform::HWND found = 0;
      sheets::RunWithProgress(this, platform::LoadString(2093), [&] { found = WaitForWebServerWindow(true); });
      if (!found) {
        platform::MessageBox(this, platform::LoadString(2095), platform::LoadString(2091),
                             platform::MB_OK | platform::MB_ICONSTOP);
      }
      v.supervisorWindow = found;
    }
    process.Close();
  } else {
    platform::PostMessage(v.supervisorWindow, WM_TAMREL_QUIT, kQuitEverything, 0);
    platform::HWND still = 0;
    sheets::RunWithProgress(this, platform::LoadString(2094), [&] { still = WaitForWebServerWindow(false); });
    if (still) {
      platform::MessageBox(this, platform::LoadString(2096), platform::LoadString(2091),
                           platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    v.supervisorWindow = still;
  }
  UpdateButtons();
}

void CPgWebServer::OnConfigure() {
  const platform::HWND window = m_dlg.Values().supervisorWindow;
  if (!window) {
    EnableDlgItem(1029, false);
    return;
  }
  platform::PostMessage(window, platform::WM_COMMAND, 40056, 0);
}

void CPgWebServer::OnApplyBandwidth() {
  SettingsContext& c = m_dlg.Context();
  c.settings->SetDword("Webcast", "Used Bandwidth", static_cast<platform::DWORD>(m_current));
  if (c.applyBandwidth) c.applyBandwidth(m_current);
  c.bandwidthBudget = m_current;
  m_applied = m_current;
  EnableDlgItem(1185, false);
}

platform::BOOL CPgWebServer::OnKillActive() {
  SettingsValues& v = m_dlg.Values();
  v.useTws = IsDlgButtonChecked(1027) == platform::BST_CHECKED;
  v.leaveTws = IsDlgButtonChecked(1028) == platform::BST_CHECKED;
  v.bandwidth = m_current;
  return TRUE;
}

void CPgWebServer::OnHelp() { sheets::PostHelp(m_dlg.Context().mainWindow, 35); }

// ---- TMMIRROR -------------------------------------------------------------------------------------

CPgMirror::CPgMirror(CSettingsDlg& dlg) : PropertyPage(278), m_dlg(dlg) {
  Map(this)
      .Notify(1047, BN_CLICKED, &CPgMirror::OnStartStop)
      .Notify(1175, EN_CHANGE, &CPgMirror::OnPasswordChange);
}

platform::BOOL CPgMirror::OnInitDialog() {
  const SettingsContext& c = m_dlg.Context();
  m_password = StoredOrDefaultMirrorPassword(*c.settings, c.defaultMirrorPassword);
  SetDlgItemText(1175, m_password);
  CheckDlgButton(1174, Check(m_dlg.Values().useMirror));
  m_started = IsMirrorRunning();
  ShowState();
  return TRUE;
}

void CPgMirror::ShowState() {
  SetDlgItemText(1047, platform::LoadString(m_started ? 2103 : 2060));
  EnableDlgItem(1175, !m_started);
  OnPasswordChange();
}

void CPgMirror::OnPasswordChange() { EnableDlgItem(1047, !GetDlgItemText(1175).empty()); }

void CPgMirror::OnStartStop() {
  const std::string remembered = m_password;
  m_password = GetDlgItemText(1175).substr(0, kMirrorPasswordMax);
  const SettingsContext& c = m_dlg.Context();
  const bool running = IsMirrorRunning();
  if (!running && !m_started) {
    // Stored whenever it differs from the stored value, a default used unchanged included, so
    // that the next start-up can start the mirror.
    StoreMirrorPasswordIfChanged(*c.settings, m_password);
    if (!StartMirror(c.installDir)) {
      platform::MessageBox(this, platform::LoadString(2104), platform::LoadString(2416),
                           platform::MB_OK | platform::MB_ICONSTOP);
      return;
    }
    m_started = true;
  } else if (!running) {
    platform::MessageBox(this, platform::LoadString(2162), platform::LoadString(2417),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  } else if (!m_started) {
    platform::MessageBox(this, platform::LoadString(2441), platform::LoadString(2417),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  } else {
    bool stopped = false;
    sheets::RunWithProgress(this, platform::LoadString(2461), [&] { stopped = StopMirror(remembered); });
    if (!stopped) {
      platform::MessageBox(this, platform::LoadString(2143), platform::LoadString(2416),
                           platform::MB_OK | platform::MB_ICONSTOP);
      return;
    }
    m_started = false;
  }
  ShowState();
}

platform::BOOL CPgMirror::OnKillActive() {
  m_dlg.Values().useMirror = IsDlgButtonChecked(1174) == platform::BST_CHECKED;
  return TRUE;
}

// ---- The sheet ------------------------------------------------------------------------------------

CSettingsDlg::CSettingsDlg(platform::Wnd* parent, SettingsContext context, int startPage)
    : PropertySheet("Tamrel Settings", parent, startPage == 1 ? 1 : 0),
      m_context(std::move(context)),
      m_values(LoadSettings(m_context)) {
  AddPage(&m_general);
  AddPage(&m_webServer);
  AddPage(&m_mirror);
}

platform::BOOL CSettingsDlg::OnInitDialog() {
  if (QWidget* apply = GetDlgItem(platform::ID_APPLY_NOW)) apply->setVisible(false);
  const int start = GetActiveIndex();
  for (int i = 0; i < GetPageCount(); ++i) SetActivePage(i);
  SetActivePage(start);
  return TRUE;
}

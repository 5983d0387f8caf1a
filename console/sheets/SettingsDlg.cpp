/*
 * Backs a five-page settings sheet whose pages share one context and one set of values, both owned
 * by the sheet. LoadSettings fills the values from the settings store and the caller's copies,
 * pages show them when initialised, and each page's OnKillActive copies its controls back or
 * returns FALSE to refuse. ApplySettings then writes the values to the store and passes them to
 * the host, comparing some with the context to skip unchanged work. Some buttons act at once, so
 * Cancel does not undo them; those that change the bandwidth or the supervisor also update the
 * shared state, so that a later OK agrees with them.
 */
#include "console/sheets/SettingsDlg.h"

#include <algorithm>
#include <cstdio>

#include <QComboBox>
#include <QSlider>
#include <QTabWidget>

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
#include "publishing/DynDnsUpdate.h"

using platform::BN_CLICKED;
using platform::EN_CHANGE;

namespace {

// The loaded string is used as the printf format, so the text behind the id must hold exactly one
// int conversion. A result over 127 characters is cut, not overrun.
std::string Format(platform::UINT id, int value) {
  char text[128];
  std::snprintf(text, sizeof text, platform::LoadString(id).c_str(), value);
  return text;
}

platform::UINT Check(bool on) { return on ? platform::BST_CHECKED : platform::BST_UNCHECKED; }

// Section and value name under which the host name is stored; ApplySettings and two of the pages
// read it through these same constants.
constexpr char kDns[] = "Dynamic DNS";
constexpr char kHostName[] = "Host Name";
constexpr char kInvalidHostName[] =
    "The displayed host name is invalid.\nOnly letters, numbers and a dash (-) are allowed.";
constexpr char kInvalidPageName[] =
    "The page name is invalid.\nOnly letters, numbers, a dash (-) and an underscore (_) are allowed.";

// Audio quality choices in list order: string id and stored rate.
constexpr struct {
  platform::UINT text;
  int rate;
} kAudioRates[] = {{2213, 8}, {2214, 4}, {2215, 2}};

// A page of the sheet's index for a start page: 1 Web Services, 2 Dynamic DNS, else General.
int StartIndex(int startPage) { return startPage == 1 ? 1 : startPage == 2 ? 3 : 0; }

}  // namespace

// Draws on two sources: the administrator and start-up values come from the store, the rest from
// the context, which holds what the main window is using now. The settings pointer is dereferenced
// unchecked, so the caller must set it.
SettingsValues LoadSettings(const SettingsContext& c) {
  SettingsValues v;
  CRegKeyTree& s = *c.settings;
  v.adminName = s.GetStringDefault(nullptr, "AdminName", "");
  v.adminEmail = s.GetStringDefault(nullptr, "AdminEmail", "");
  // Stored as text, and only the exact string "1" counts as on; an absent value counts as on
  // through the default.
  v.showAdminInfo = s.GetStringDefault(nullptr, "ShowAdminInfo", "1") == "1";
  v.fastPreview = c.fastPreview;
  // The context and the store keep the "hide" sense while the sheet keeps "show", so the value is
  // inverted here and again in ApplySettings.
  v.showHardware = !c.hideHardware;
  v.displayByModule = c.displayByModule;
  // An absent "Use TWS" or "Use Mirror" shows checked, though the start-up reads it as off.
  v.useTws = s.GetDwordDefault(nullptr, "Use TWS", 1) != 0;
  v.leaveTws = s.GetDwordDefault(nullptr, "Leave TWS", 1) != 0;
  v.useMirror = s.GetDwordDefault(nullptr, "Use Mirror", 1) != 0;
  // A budget above the ceiling is shown as the ceiling. With a ceiling of 1000 and a budget of
  // 1500 the value is 1000, which differs from the budget, so OK stores 1000 even if the slider
  // was not touched.
  v.bandwidth = std::min(c.bandwidthCeiling, c.bandwidthBudget);
  v.supervisorWindow = c.supervisorWindow;
  v.useDynIndex = c.useDynIndex;
  v.useJsIndex = c.useJsIndex;
  v.dynIndexMdLogs = c.dynIndexMdLogs;
  v.dynIndexMirror = c.dynIndexMirror;
  v.dynIndexClips = c.dynIndexClips;
  v.dynIndexName = c.dynIndexName;
  v.audioRate = c.audioRate;
  v.dynamicHost = c.dynamicHost;
  return v;
}

// Builds the address piece by piece: host, domain, port, page. The page name is not checked here,
// because the Web Page page also calls this while the name is still being typed.
std::string PageAddress(const std::string& hostName, const std::string& domain, int port, bool dynamicIndex,
                        const std::string& pageName) {
  if (hostName.empty()) return {};
  std::string site = hostName;
  // The dot is added only when the domain lacks one, so ".d" and "d" both give "host.d". An empty
  // domain leaves the bare host name.
  if (!domain.empty()) site += (domain.front() == '.' ? "" : ".") + domain;
  if (port != 80) site += ":" + std::to_string(port);
  // The page "index" gets the short form ending in "/", the same as with the dynamic index off; a
  // page "live" ends in "/live.html".
  if (dynamicIndex && pageName != "index") return "http://" + site + "/" + pageName + ".html";
  return "http://" + site + "/";
}

bool IsValidPageName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  // Explicit ASCII ranges keep the result independent of the locale. Dots and slashes fail, so a
  // name can carry neither a path nor an extension of its own.
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Pass the sheet's own context as `before`: it takes in a bandwidth already applied from the page,
// which is then not applied twice. Most values are written whether changed or not; the display
// mode, the hardware choice and the bandwidth are compared first because the host acts on them.
void ApplySettings(CRegKeyTree& s, const SettingsValues& v, const SettingsContext& before, SettingsApplyHost& host) {
  if (v.displayByModule != before.displayByModule) host.SetDisplayMode(v.displayByModule ? 0 : 2);

  s.SetString(nullptr, "AdminEmail", v.adminEmail.c_str());
  s.SetString(nullptr, "AdminName", v.adminName.c_str());
  s.SetString(nullptr, "ShowAdminInfo", v.showAdminInfo ? "1" : "0");
  host.SetHideAdminInfo(!v.showAdminInfo);

  s.SetDword("Manager", "Fast Preview", v.fastPreview ? 1 : 0);
  host.SetFastPreview(v.fastPreview);

  // The two flags have opposite senses, so equal means changed. With hideHardware false and the
  // box cleared, showHardware is false too: the test holds, 1 is stored and the tree is rebuilt
  // with hiding on.
  if (v.showHardware == before.hideHardware) {
    s.SetDword("Manager", "HideHW", v.showHardware ? 0 : 1);
    host.RebuildSourceTree(!v.showHardware);
  }

  host.SetStartupCopies(v.useTws, v.useMirror);
  s.SetDword(nullptr, "Use TWS", v.useTws ? 1 : 0);
  s.SetDword(nullptr, "Leave TWS", v.leaveTws ? 1 : 0);
  s.SetDword(nullptr, "Use Mirror", v.useMirror ? 1 : 0);

  host.SetSupervisorWindow(v.supervisorWindow);

  // After the page's own Apply both sides are equal and this is skipped. A slider moved without
  // Apply still differs and takes effect here.
  if (v.bandwidth != before.bandwidthBudget) {
    s.SetDword("Webcast", "Used Bandwidth", static_cast<platform::DWORD>(v.bandwidth));
    host.SetBandwidthBudget(v.bandwidth);
  }

  s.SetDword("Manager", "Use DynIndex", v.useDynIndex ? 1 : 0);
  s.SetDword("Manager", "DynIndex MDLogs", v.dynIndexMdLogs ? 1 : 0);
  s.SetDword("Manager", "DynIndex Mirror", v.dynIndexMirror ? 1 : 0);
  s.SetDword("Manager", "DynIndex Clips", v.dynIndexClips ? 1 : 0);
  s.SetDword("Manager", "Use JSIndex", v.useJsIndex ? 1 : 0);
  s.SetString("Manager", "DynIndex Name", v.dynIndexName.c_str());
  s.SetDword("Manager", "Audio Rate", static_cast<platform::DWORD>(v.audioRate));
  host.SetWebPageCopies(v);

  // The host may refuse to switch on, so its answer is stored rather than the requested value;
  // otherwise the store could claim updates that are not running.
  const bool dynamicHost = host.SetDynamicHost(v.dynamicHost);
  s.SetString(kDns, "Dynamic Host", dynamicHost ? "1" : "0");

  host.UpdateWebPageAddress();

  // Read from the store because the sheet's values carry no host name. If the user leaves the
  // dialog without giving one, the second read is empty again and the steps below go on with an
  // empty name.
  std::string name = s.GetStringDefault(kDns, kHostName, "");
  if (name.empty()) {
    host.ShowHostNameDialog();
    host.UpdateWebPageAddress();
    name = s.GetStringDefault(kDns, kHostName, "");
  }
  // Changes only the local copy handed to the host: "my-cam" becomes "my_cam" there, while the
  // stored name keeps its dash.
  std::replace(name.begin(), name.end(), '-', '_');
  host.SetHostNameCopy(name);

  // Kept last so that the pages are written after the host has received the new web page values,
  // address and host name.
  host.WriteAllPages();
}

// ---- General --------------------------------------------------------------------------------------

CPgGeneral::CPgGeneral(CSettingsDlg& dlg) : StoringPage(106), m_dlg(dlg) {
  // Both radio buttons lead to the same handler, which looks at the resulting state rather than at
  // which one was clicked.
  Map(this)
      .Notify(1088, BN_CLICKED, &CPgGeneral::OnLogon)
      .Notify(1062, BN_CLICKED, &CPgGeneral::OnDisplay)
      .Notify(1063, BN_CLICKED, &CPgGeneral::OnDisplay)
      .Notify(1044, BN_CLICKED, &CPgGeneral::OnLocal)
      .Notify(1045, BN_CLICKED, &CPgGeneral::OnNetwork);
}

platform::BOOL CPgGeneral::OnInitDialog() {
  const SettingsValues& v = m_dlg.Values();
  // Built before the check box is set, since the box compares the existing entry with this command
  // and OnLogon later writes the same string.
  m_command = LogonAutostart::TrayCommand(m_dlg.Context().installDir);
  SetDlgItemText(1051, v.adminName);
  SetDlgItemText(1052, v.adminEmail);
  CheckDlgButton(1146, Check(v.showAdminInfo));
  CheckDlgButton(1058, Check(v.fastPreview));
  CheckDlgButton(1034, Check(v.showHardware));
  CheckRadioButton(1062, 1063, v.displayByModule ? 1063 : 1062);
  EnableDlgItem(1034, !v.displayByModule);
  // With no autostart folder there is nowhere to keep an entry, so the box is disabled and the
  // entry is not read.
  if (LogonAutostart::Folder().empty()) {
    EnableDlgItem(1088, false);
  } else {
    // Only an exact match of the command counts.
    CheckDlgButton(1088, Check(LogonAutostart::ReadMigrating() == m_command));
  }
  return TRUE;
}

// Writes or removes the entry at the click, without waiting for OK; the state is therefore not
// part of the sheet's values.
void CPgGeneral::OnLogon() {
  if (IsDlgButtonChecked(1088) == platform::BST_CHECKED) {
    LogonAutostart::Write(LogonAutostart::kEntryName, m_command);
  } else {
    LogonAutostart::Remove(LogonAutostart::kEntryName);
  }
}

// The hardware choice can be changed only while the source tree is selected. Disabling the box
// leaves its check mark, so OnKillActive still reads the earlier choice.
void CPgGeneral::OnDisplay() { EnableDlgItem(1034, IsDlgButtonChecked(1063) != platform::BST_CHECKED); }

// Checks that the program exists before asking for confirmation, so the user is not asked about
// something that cannot run. An unset callback counts as installed.
void CPgGeneral::Reconfigure(int choice) {
  const SettingsContext& context = m_dlg.Context();
  if (context.reconfigureInstalled && !context.reconfigureInstalled(choice)) {
    // Without its program nothing is shut down: the suite runs on.
    platform::MessageBox(this, platform::LoadString(2229), platform::LoadString(2062),
                         platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  if (platform::MessageBox(this, platform::LoadString(2230), platform::LoadString(2091),
                           platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
    return;
  }
  // The choice must be in the values before the sheet ends, because the result 3 alone does not
  // tell the caller which of the two was picked.
  m_dlg.Values().reconfigure = choice;
  m_dlg.EndDialog(3);
}

platform::BOOL CPgGeneral::OnKillActive() {
  SettingsValues& v = m_dlg.Values();
  // The administrator name is cut to its first 200 chars; a shorter one passes unchanged.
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

CPgWebServer::CPgWebServer(CSettingsDlg& dlg) : StoringPage(183), m_dlg(dlg) {
  Map(this)
      .Notify(1025, BN_CLICKED, &CPgWebServer::OnStartStop)
      .Notify(1029, BN_CLICKED, &CPgWebServer::OnConfigure)
      .Notify(1185, BN_CLICKED, &CPgWebServer::OnApplyBandwidth)
      .Timer(&CPgWebServer::OnTimer);
}

platform::BOOL CPgWebServer::OnInitDialog() {
  const SettingsContext& c = m_dlg.Context();
  CheckDlgButton(1027, Check(m_dlg.Values().useTws));
  CheckDlgButton(1028, Check(m_dlg.Values().leaveTws));
  UpdateButtons();
  // The supervisor is a separate process and can end while the page is open; the timer lets the
  // buttons follow that.
  SetTimer(kWatchTimer, kWatchMs);
  // Both start equal, so the bandwidth Apply button is disabled until the slider moves away from
  // the last applied value.
  m_current = m_applied = m_dlg.Values().bandwidth;
  if (auto* slider = GetDlgItemAs<QSlider>(1180)) {
    slider->setRange(0, c.bandwidthCeiling);
    slider->setSingleStep(32);
    slider->setPageStep(256);
    slider->setValue(m_current);
    // Connected after the range and value are set, so filling the slider does not run the handler.
    // The slider is also the connection's context object, so the connection ends with it.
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

// The stored window decides the direction: zero starts a supervisor, anything else asks it to
// quit. Either way the result of the wait becomes the new state, not the outcome that was hoped
// for.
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
      // The process id is passed on before the wait, so the main window can already accept what
      // the new process announces while the wait is running.
      if (c.supervisorStarted) c.supervisorStarted(static_cast<platform::DWORD>(process.Pid()));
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
    // A posted message returns at once and says nothing about the quit itself, hence the wait that
    // follows.
    platform::PostMessage(v.supervisorWindow, WM_TAMREL_QUIT, kQuitEverything, 0);
    platform::HWND still = 0;
    sheets::RunWithProgress(this, platform::LoadString(2094), [&] { still = WaitForWebServerWindow(false); });
    if (still) {
      platform::MessageBox(this, platform::LoadString(2096), platform::LoadString(2091),
                           platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    // If the window is still there after the wait it is kept, so the button goes on offering the
    // stop; zero turns it back into a start.
    v.supervisorWindow = still;
  }
  // Reported after failed attempts as well, so the main window's copy matches the page's without
  // waiting for OK.
  if (c.supervisorChanged) c.supervisorChanged(v.supervisorWindow);
  UpdateButtons();
}

void CPgWebServer::OnTimer(platform::UINT_PTR id) {
  if (id != kWatchTimer) return;
  const platform::HWND window = m_dlg.Values().supervisorWindow;
  if (window && !platform::IsWindow(window)) SupervisorGone();
}

void CPgWebServer::SupervisorGone() {
  // It ended (its server ended, or it was killed) while the page was open: the page offers the
  // start, and the main window holds no supervisor from now on, as after the page's own stop.
  SettingsValues& v = m_dlg.Values();
  v.supervisorWindow = 0;
  if (m_dlg.Context().supervisorChanged) m_dlg.Context().supervisorChanged(0);
  UpdateButtons();
}

// Checks the window again itself, because it may have vanished since the last timer tick.
// SupervisorGone clears the shared value, which is why that value is read afresh before the post.
void CPgWebServer::OnConfigure() {
  const platform::HWND window = m_dlg.Values().supervisorWindow;
  if (window && !platform::IsWindow(window)) SupervisorGone();
  if (!m_dlg.Values().supervisorWindow) {
    EnableDlgItem(1029, false);
    return;
  }
  platform::PostMessage(window, platform::WM_COMMAND, 40056, 0);
}

void CPgWebServer::OnApplyBandwidth() {
  SettingsContext& c = m_dlg.Context();
  c.settings->SetDword("Webcast", "Used Bandwidth", static_cast<platform::DWORD>(m_current));
  if (c.applyBandwidth) c.applyBandwidth(m_current);
  // Moves the baseline that ApplySettings compares with. From a budget of 512, applying 768 makes
  // both sides 768, and an OK without further change does not store or rebalance again.
  c.bandwidthBudget = m_current;
  m_applied = m_current;
  EnableDlgItem(1185, false);
}

platform::BOOL CPgWebServer::OnKillActive() {
  SettingsValues& v = m_dlg.Values();
  v.useTws = IsDlgButtonChecked(1027) == platform::BST_CHECKED;
  v.leaveTws = IsDlgButtonChecked(1028) == platform::BST_CHECKED;
  // Takes the slider position whether or not it was applied; ApplySettings decides if there is
  // anything left to do.
  v.bandwidth = m_current;
  return TRUE;
}

void CPgWebServer::OnHelp() { sheets::PostHelp(m_dlg.Context().mainWindow, 35); }

// ---- Web Page -------------------------------------------------------------------------------------

CPgWebPage::CPgWebPage(CSettingsDlg& dlg) : StoringPage(196), m_dlg(dlg) {
  Map(this)
      .Notify(1045, BN_CLICKED, &CPgWebPage::UpdateEnabling)
      .Notify(1046, EN_CHANGE, &CPgWebPage::UpdateAddress);
}

platform::BOOL CPgWebPage::OnInitDialog() {
  const SettingsValues& v = m_dlg.Values();
  if (auto* combo = GetDlgItemAs<QComboBox>(1065)) {
    for (const auto& choice : kAudioRates) combo->addItem(QString::fromStdString(platform::LoadString(choice.text)), choice.rate);
    const int match = combo->findData(v.audioRate);
    // A rate outside the list falls back to the first entry: a stored 3 shows as the rate 8, and
    // OnKillActive then takes 8 from the list.
    combo->setCurrentIndex(match >= 0 ? match : 0);
  }
  // Read before the controls are filled, since UpdateAddress builds the address from this copy and
  // runs on edits as well as at the end of this method.
  m_hostName = m_dlg.Context().settings->GetStringDefault(kDns, kHostName, "");
  CheckDlgButton(1045, Check(v.useDynIndex));
  SetDlgItemText(1046, v.dynIndexName);
  CheckDlgButton(1071, Check(v.useJsIndex));
  CheckDlgButton(1068, Check(v.dynIndexMdLogs));
  CheckDlgButton(1138, Check(v.dynIndexClips));
  CheckDlgButton(1139, Check(v.dynIndexMirror));
  UpdateEnabling();
  return TRUE;
}

void CPgWebPage::UpdateEnabling() {
  const bool on = IsDlgButtonChecked(1045) == platform::BST_CHECKED;
  // The six controls that matter only with the dynamic index on. Their contents stay when
  // disabled, so switching back on restores them.
  for (int id : {1046, 1065, 1071, 1068, 1138, 1139}) EnableDlgItem(id, on);
  UpdateAddress();
}

// Works from the controls, not the stored values, so the shown address follows the check box and
// the typing. With no host name a fixed text takes its place.
void CPgWebPage::UpdateAddress() {
  const SettingsContext& c = m_dlg.Context();
  const std::string address = PageAddress(m_hostName, c.dnsDomain, c.webServerPort,
                                          IsDlgButtonChecked(1045) == platform::BST_CHECKED, GetDlgItemText(1046));
  SetDlgItemText(1147, address.empty() ? platform::LoadString(2102) : address);
}

// A bad page name blocks leaving only while the dynamic index is on; FALSE keeps the page active
// with the focus in the name field.
platform::BOOL CPgWebPage::OnKillActive() {
  const bool on = IsDlgButtonChecked(1045) == platform::BST_CHECKED;
  const std::string name = GetDlgItemText(1046);
  // The name becomes a file of the web root: nothing that could leave it.
  if (on && !IsValidPageName(name)) {
    platform::MessageBox(this, kInvalidPageName, platform::LoadString(2056), platform::MB_OK | platform::MB_ICONEXCLAMATION);
    GotoDlgCtrl(1046);
    return FALSE;
  }
  SettingsValues& v = m_dlg.Values();
  v.useDynIndex = on;
  // With the index off a bad name is dropped without a message and the previous one stays: "a/b"
  // over "live" leaves "live".
  if (IsValidPageName(name)) v.dynIndexName = name;
  v.useJsIndex = IsDlgButtonChecked(1071) == platform::BST_CHECKED;
  v.dynIndexMdLogs = IsDlgButtonChecked(1068) == platform::BST_CHECKED;
  v.dynIndexClips = IsDlgButtonChecked(1138) == platform::BST_CHECKED;
  v.dynIndexMirror = IsDlgButtonChecked(1139) == platform::BST_CHECKED;
  if (auto* combo = GetDlgItemAs<QComboBox>(1065); combo && combo->currentIndex() >= 0) {
    // toInt gives 0 for item data that is not a number, so 0 is taken as no choice and the old
    // rate is kept.
    if (const int rate = combo->currentData().toInt(); rate != 0) v.audioRate = rate;
  }
  return TRUE;
}

void CPgWebPage::OnHelp() { sheets::PostHelp(m_dlg.Context().mainWindow, 32); }

// ---- Dynamic DNS ----------------------------------------------------------------------------------

CPgDNS::CPgDNS(CSettingsDlg& dlg) : StoringPage(185), m_dlg(dlg) {
  Map(this)
      .Notify(1049, EN_CHANGE, &CPgDNS::OnHostNameEdited)
      .Notify(1047, BN_CLICKED, &CPgDNS::OnUpdate)
      .Notify(1050, BN_CLICKED, &CPgDNS::OnChange);
}

platform::BOOL CPgDNS::OnInitDialog() {
  for (int id : {1049, 1048, 1047}) EnableDlgItem(id, true);
  const std::string name = m_dlg.Context().settings->GetStringDefault(kDns, kHostName, "");
  // Kept in the form LowerHostName returns, as is the typed text in later comparisons, so "Cam1"
  // against "cam1" does not count as a change.
  m_registered = LowerHostName(name);
  CheckDlgButton(1048, Check(m_dlg.Values().dynamicHost));
  SetDlgItemText(1049, name);
  m_edited = false;
  EnableDlgItem(1047, !name.empty());
  // Set after the name is filled in, because the edit handler controls this same button.
  EnableDlgItem(1050, false);
  return TRUE;
}

void CPgDNS::OnHostNameEdited() {
  m_edited = true;
  const std::string typed = LowerHostName(GetDlgItemText(1049));
  EnableDlgItem(1050, !typed.empty() && typed != m_registered);
}

// Checks the name, registers it through the callback and updates the page only on success. Both
// buttons share this path and differ only in the progress text they pass.
void CPgDNS::UpdateHostName(bool change) {
  const std::string name = LowerHostName(GetDlgItemText(1049));
  const std::string caption = platform::LoadString(2170);
  // One rule for both buttons: the service's own "tm" names are refused by either.
  if (!IsValidHostName(name)) {
    platform::MessageBox(this, kInvalidHostName, caption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  const SettingsContext& c = m_dlg.Context();
  if (!c.updateHostName) return;
  const HostNameUpdateResult outcome = c.updateHostName(name, change ? 2332 : 2329);
  // The user closed the busy dialog, so no message follows, and the name counts as unregistered
  // still.
  if (outcome.result == kBusyCancelled) return;
  if (outcome.result != 0) {
    platform::MessageBox(this, outcome.text, caption, platform::MB_OK | platform::MB_ICONEXCLAMATION);
    return;
  }
  platform::MessageBox(this, outcome.text, caption, platform::MB_OK | platform::MB_ICONINFORMATION);
  // From here on OnKillActive sees no pending edit and lets the user leave without a question.
  m_registered = name;
  EnableDlgItem(1047, true);
  EnableDlgItem(1050, false);
}

// A name typed but not registered is not carried along with OK. Yes puts the registered name back
// and goes on; any other answer keeps the page active with the edit intact.
platform::BOOL CPgDNS::OnKillActive() {
  if (LowerHostName(GetDlgItemText(1049)) != m_registered) {
    if (platform::MessageBox(this, platform::LoadString(2237), platform::LoadString(2091),
                             platform::MB_YESNO | platform::MB_ICONQUESTION) != platform::IDYES) {
      return FALSE;
    }
    SetDlgItemText(1049, m_registered);
    EnableDlgItem(1050, false);
  }
  m_dlg.Values().dynamicHost = IsDlgButtonChecked(1048) == platform::BST_CHECKED;
  return TRUE;
}

void CPgDNS::OnHelp() { sheets::PostHelp(m_dlg.Context().mainWindow, 4); }

// ---- TMMIRROR -------------------------------------------------------------------------------------

CPgMirror::CPgMirror(CSettingsDlg& dlg) : StoringPage(278), m_dlg(dlg) {
  Map(this)
      .Notify(1047, BN_CLICKED, &CPgMirror::OnStartStop)
      .Notify(1175, EN_CHANGE, &CPgMirror::OnPasswordChange);
}

platform::BOOL CPgMirror::OnInitDialog() {
  const SettingsContext& c = m_dlg.Context();
  m_password = StoredOrDefaultMirrorPassword(*c.settings, c.defaultMirrorPassword);
  SetDlgItemText(1175, m_password);
  CheckDlgButton(1174, Check(m_dlg.Values().useMirror));
  // Asks for the real state, since the mirror may have been started before the sheet was opened.
  m_started = IsMirrorRunning();
  ShowState();
  return TRUE;
}

void CPgMirror::ShowState() {
  SetDlgItemText(1047, platform::LoadString(m_started ? 2103 : 2060));
  // The password is locked while the mirror counts as started, because stopping it needs the
  // password it was started with.
  EnableDlgItem(1175, !m_started);
  // Called directly to set the button for the current text: it is enabled only with a non-empty
  // password.
  OnPasswordChange();
}

void CPgMirror::OnPasswordChange() { EnableDlgItem(1047, !GetDlgItemText(1175).empty()); }

void CPgMirror::OnStartStop() {
  // Saved before the field overwrites the member, since the stop below must use the password held
  // until now.
  const std::string remembered = m_password;
  m_password = GetDlgItemText(1175).substr(0, kMirrorPasswordMax);
  const SettingsContext& c = m_dlg.Context();
  // Compares the mirror's state now with what the page believes. Both off starts it and both on
  // stops it; when they disagree, a message is shown and neither is done.
  const bool running = IsMirrorRunning();
  if (!running && !m_started) {
    // Stored whenever it differs from the stored value, a default used unchanged included, so
    // that the next start-up can start the mirror.
    StoreMirrorPasswordIfChanged(*c.settings, m_password);
    // The password is stored by this point, so it stays stored even when the start fails; the page
    // then keeps showing the mirror as stopped.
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
  // This box concerns only the next start-up and is independent of whether the mirror is running
  // now.
  m_dlg.Values().useMirror = IsDlgButtonChecked(1174) == platform::BST_CHECKED;
  return TRUE;
}

// ---- The sheet ------------------------------------------------------------------------------------

CSettingsDlg::CSettingsDlg(platform::Wnd* parent, SettingsContext context, int startPage)
    : PropertySheet("Tamrel Settings", parent, StartIndex(startPage)),
      m_context(std::move(context)),
      m_values(LoadSettings(m_context)) {
  // The order fixes the indexes that StartIndex returns: Web Services is 1 and Dynamic DNS is 3,
  // with the Web Page at 2 between them. Adding or moving a page means adjusting StartIndex too.
  AddPage(&m_general);
  AddPage(&m_webServer);
  AddPage(&m_webPage);
  AddPage(&m_dns);
  AddPage(&m_mirror);
}

platform::BOOL CSettingsDlg::OnInitDialog() {
  if (QWidget* apply = GetDlgItem(platform::ID_APPLY_NOW)) apply->setVisible(false);
  // Every tab in sight: the sheet widens to hold them rather than scrolling them.
  if (auto* tabs = qobject_cast<QTabWidget*>(GetTabControl())) tabs->setUsesScrollButtons(false);
  // Noted before the loop, which moves the active page, and restored after it so the sheet opens
  // where the caller asked.
  const int start = GetActiveIndex();
  for (int i = 0; i < GetPageCount(); ++i) SetActivePage(i);
  SetActivePage(start);
  // Where the sheet was last, at the size its pages give it. The corner kept is the client
  // area's: a window manager's frame is not known until the sheet is shown, and a frame corner
  // given back as the client's would move the sheet up by the title bar at every opening.
  if (m_context.x >= 1 && m_context.y >= 1 && Widget()) {
    QWidget* widget = Widget();
    // Must come before setGeometry, which reuses the widget's size at that moment.
    widget->adjustSize();
    widget->setGeometry(QRect(QPoint(m_context.x, m_context.y), widget->size()));
  }
  return TRUE;
}

platform::LRESULT CSettingsDlg::DefaultProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
  const bool ending = message == platform::WM_CLOSE ||
                      (message == platform::WM_COMMAND &&
                       (platform::LOWORD(wParam) == platform::IDOK || platform::LOWORD(wParam) == platform::IDCANCEL));
  // Saved before the base class handles the message, as that may close the sheet. geometry()
  // leaves out the window frame, which matches the setGeometry call in OnInitDialog.
  if (ending && Widget()) {
    m_context.x = Widget()->geometry().x();
    m_context.y = Widget()->geometry().y();
  }
  return PropertySheet::DefaultProc(message, wParam, lParam);
}

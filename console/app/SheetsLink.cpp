// The main window's Configure and Video Settings sheets: what each sheet is given, and what the
// main window takes over from it afterwards.
#include <cstdio>
#include <memory>

#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/StartupGate.h"
#include "console/sheets/SettingsDlg.h"
#include "console/sheets/SheetSupport.h"
#include "console/sheets/VideoSettingsDlg.h"
#include "platform/ui/StringTable.h"
#include "publishing/DynDnsClient.h"
#include "publishing/DynDnsUpdate.h"
#include "publishing/WirelessNode.h"
#include "sourcetree/SwitchNode.h"

namespace {

constexpr platform::UINT kWirelessSettingsCommand = 32850;
constexpr int kScreenCapturePage = 1;
constexpr int kWirelessPage = 4;
// The window record's fields 10 and 11 (counted from 1): the Configure sheet's left and top.
constexpr std::size_t kSheetLeftField = 9;

// The busy wait of a host name registration; the dynamic DNS client bounds every exchange.
HostNameUpdateResult RegisterHostName(platform::Wnd* owner, const std::string& name, platform::UINT progressText) {
  CDynDnsUpdater& updater = GetDynDnsUpdater();
  std::shared_ptr<CDynDnsUpdateJob> job;
  const int started = updater.StartForeground(name, &job);
  if (started != 0 || !job) return {started, DynDnsResultText(started)};
  const bool cancelled = sheets::RunWithProgress(
      owner, platform::LoadString(progressText),
      [&job] {
        while (!job->WaitDone(1000)) {
        }
      },
      [&updater] { updater.Cancel(); });
  // A closed busy dialog aborts the exchange and shows nothing.
  if (cancelled) return {kBusyCancelled, {}};
  const int result = job->Result();
  if (result != 0) return {result, DynDnsResultText(result)};
  CDynDnsClient& client = updater.Client();
  return {0, HostNameAssignedText(name, client.GetDomain(), client.GetCurrentAddress())};
}

// The main window's side of the Configure sheet's OK.
class MainWindowApply : public SettingsApplyHost {
 public:
  MainWindowApply(ModelLink& link, CManagerDlg& window, CConnectionTable& table)
      : m_link(link), m_window(window), m_table(table) {}

  void SetDisplayMode(int mode) override { m_window.ShowTree(mode); }
  void SetHideAdminInfo(bool hide) override {
    m_link.Model().Settings().hideAdminInfo = hide;
    m_link.Model().WriteHostProperties();
  }
  void RebuildSourceTree(bool hideHardware) override { m_link.ApplyHideHardware(hideHardware ? 1 : 0); }
  void SetSupervisorWindow(platform::HWND window) override { m_link.Model().SetWebServerWindow(window); }
  void SetBandwidthBudget(int kbps) override {
    m_table.SetBudget(kbps);
    m_table.Rebalance();
  }
  void SetWebPageCopies(const SettingsValues& v) override {
    ConsoleSettings& copies = m_link.Model().Settings();
    copies.useDynIndex = v.useDynIndex;
    copies.dynIndexMdLogs = v.dynIndexMdLogs;
    copies.dynIndexMirror = v.dynIndexMirror;
    copies.dynIndexClips = v.dynIndexClips;
    copies.useJsIndex = v.useJsIndex;
    copies.dynIndexName = v.dynIndexName;
    copies.audioRate = v.audioRate;
  }
  bool SetDynamicHost(bool on) override {
    // The notifier is started or stopped as asked; one that cannot start is told to the user.
    m_link.ApplyDynamicHost(on);
    return m_link.DynamicHostUpdates();
  }
  void UpdateWebPageAddress() override { m_link.BuildWebAddress(); }
  void SetHostNameCopy(const std::string& name) override { m_link.UseHostNameAsPageTag(name); }
  void ShowHostNameDialog() override {
    m_window.SetModalDialog(true);
    m_link.ShowHostNameDialog();
    m_window.SetModalDialog(false);
  }
  void WriteAllPages() override {
    for (const auto& media : m_link.Model().MediaSources()) m_link.Model().WriteSourcePages(media->GetId(), false);
    m_link.WriteDynamicIndex();
    m_link.Model().WriteAudioOnlyPage();
  }

 private:
  ModelLink& m_link;
  CManagerDlg& m_window;
  CConnectionTable& m_table;
};

// The restart mode of the Configure sheet's reconfiguration: the wizard for the local sources
// (1), the set-up program for the network ones (2).
int RestartModeOf(int choice) { return choice == 1 ? 1 : 3; }

bool IsVideoSource(const CSourceNode* node) {
  const int type = node ? node->Type() : 0;
  return type == kNodeScreenCapture || type == kNodeVideoInput || type == kNodeNetworkCamera;
}

}  // namespace

bool ModelLink::HandleSheetsCommand(platform::UINT id) {
  switch (id) {
    case kCommandEdit: {
      // Edit of a capture source is its Video Settings; other nodes edit elsewhere.
      CSourceNode* node = SelectedNode();
      if (!IsVideoSource(node)) return false;
      m_model.LaunchSourceForNode(node, true);
      // The launch waits and pumps messages: the node may have gone meanwhile.
      OpenVideoSettings(SelectedNode() == node ? node : nullptr, 0, 0);
      return true;
    }
    case kWirelessSettingsCommand: {
      CSourceNode* node = SelectedNode();
      while (node && node->Type() == kNodeWireless) node = node->Parent();
      OpenVideoSettings(node, kWirelessPage, 0);
      return true;
    }
    case kSysCommandConfigure:
    case kCommandConfigure:
      OpenSettings(0);
      return true;
    default:
      return false;
  }
}

void ModelLink::OpenSettings(int page) {
  if (!m_window) return;
  // The Web Services page offers what runs: a supervisor killed since is not offered to stop.
  ForgetVanishedSupervisor();
  const ConsoleSettings& copies = m_model.Settings();
  SettingsContext context;
  context.settings = &m_settings;
  context.installDir = m_installDir;
  context.mainWindow = m_window->GetSafeHwnd();
  context.supervisorWindow = m_model.WebServerWindow();
  context.bandwidthBudget = m_connectionTable.GetBudget();
  context.bandwidthCeiling = copies.rateValue;
  context.displayByModule = m_window->ShownTree() == 0;
  context.fastPreview = m_settings.GetDwordDefault("Manager", "Fast Preview", 0) != 0;
  context.hideHardware = m_settings.GetDwordDefault("Manager", "HideHW", 1) != 0;
  context.webServerPort = m_model.WebServerPort() > 0 ? m_model.WebServerPort() : 80;
  context.dnsDomain = m_settings.GetStringDefault("Dynamic DNS", "Domain", "");
  context.useDynIndex = copies.useDynIndex;
  context.useJsIndex = copies.useJsIndex;
  context.dynIndexMdLogs = copies.dynIndexMdLogs;
  context.dynIndexMirror = copies.dynIndexMirror;
  context.dynIndexClips = copies.dynIndexClips;
  context.dynIndexName = copies.dynIndexName;
  context.audioRate = copies.audioRate;
  context.dynamicHost = m_settings.GetStringDefault("Dynamic DNS", "Dynamic Host", "0") == "1";
  // The sheet's corner of its last run, this run or an earlier one.
  WindowRecord& record = m_window->Record();
  context.x = record.field[kSheetLeftField];
  context.y = record.field[kSheetLeftField + 1];
  context.applyBandwidth = [this](int kbps) {
    m_connectionTable.SetBudget(kbps);
    m_connectionTable.Rebalance();
  };
  // A start or stop from the page is the main window's at once, Cancel or not.
  context.supervisorChanged = [this](platform::HWND window) {
    // A stop from the page ends what is served: webcasting goes off with it, whichever comes
    // first, this word or the supervisor's own.
    const bool stopped = !window && m_model.WebServerWindow();
    m_model.SetWebServerWindow(window);
    if (stopped) OnWebServerEnded();
  };
  context.supervisorStarted = [this](platform::DWORD pid) { m_model.AddTrustedProcess(pid); };
  context.reconfigureInstalled = [installDir = m_installDir](int choice) {
    return RestartProgramInstalled(installDir, RestartModeOf(choice));
  };
  CSettingsDlg dlg(m_window, std::move(context), page);
  dlg.Context().updateHostName = [&dlg](const std::string& name, platform::UINT text) {
    return RegisterHostName(&dlg, name, text);
  };

  m_window->SetModalDialog(true);
  const platform::INT_PTR result = dlg.DoModal();
  m_window->SetModalDialog(false);
  record.field[kSheetLeftField] = dlg.Context().x;
  record.field[kSheetLeftField + 1] = dlg.Context().y;
  if (result == 3) {
    m_host.SetRestartMode(RestartModeOf(dlg.Values().reconfigure));
    RequestShutdown(0);
    return;
  }
  if (result != platform::IDOK) return;
  MainWindowApply apply(*this, *m_window, m_connectionTable);
  ApplySettings(m_settings, dlg.Values(), dlg.Context(), apply);
}

void ModelLink::OpenVideoSettings(CSourceNode* node, int page, int wirelessKind) {
  if (!node || !m_window || m_videoSettingsOpen) return;
  // Page 0 is the source's first page: a screen source's is its capture area ("Screen Capture
  // Settings..."), another source's its performance.
  if (page == 0 && node->Type() == kNodeScreenCapture) page = kScreenCapturePage;
  m_videoSettingsOpen = true;
  bool switched = false;
  int mediaSource = 0;
  const int device = CConsoleModel::GetNodeSource(node, &switched, &mediaSource);
  int nodeDevice = 0, input = 0;
  if (device < 0 || !GetNodeDeviceVideo(node, &nodeDevice, &input)) {
    m_videoSettingsOpen = false;
    return;
  }
  if (m_videoSettingsSheet) {
    m_videoSettingsSheet({node, device, input, switched, mediaSource, page, wirelessKind});
    m_videoSettingsOpen = false;
    return;
  }
  VideoSource source;
  source.nodeKey = node->GetRegistryPath();
  source.captureDevice = device;
  source.input = input;
  source.screen = node->Type() == kNodeScreenCapture;
  source.captureWindow = m_model.GetCaptureWindow(device);
  char mediaKey[32];
  std::snprintf(mediaKey, sizeof mediaKey, "MediaSource%d", mediaSource & ~0x8000);
  CVideoSettingsDlg dlg(m_window, m_settings, source, node->m_name, m_model.Settings().rateValue, switched, page,
                        mediaKey, m_window->GetSafeHwnd());
  WirelessNodes wireless{};
  auto* inputNode = dynamic_cast<CSwitchNode*>(node);
  if (inputNode) {
    for (std::size_t i = 0; i < inputNode->Items().Size(); ++i) {
      auto* item = dynamic_cast<CWirelessNode*>(inputNode->Items().At(i));
      if (item && item->m_kind >= 0 && item->m_kind < kWirelessKinds) wireless[item->m_kind] = item;
    }
  }
  dlg.SetWireless(node, wireless, wirelessKind);

  m_window->SetModalDialog(true);
  const platform::INT_PTR result = dlg.Run();
  m_window->SetModalDialog(false);
  for (CWirelessNode* created : dlg.CreatedWireless()) AddModuleTreeItem(created);
  if (result == platform::IDOK) {
    const VideoSettingsValues& values = dlg.Values();
    node->m_warningSound = static_cast<std::uint8_t>(values.warningSound ? 1 : 0);
    if (inputNode) {
      inputNode->m_connectionLimit = values.maxConnections;
      // The viewer-limit blocks follow the camera list as CreateViewerLimits made them.
      std::size_t block = 0;
      for (const CSourceNode* camera : m_model.Cameras()) {
        const int id = camera->GetId();
        if (!dynamic_cast<const CSwitchNode*>(camera) || (id >> 16) <= 0 || (id & 0xFFFF) == 0) continue;
        if (camera == node && block < m_viewerLimits.size()) {
          m_viewerLimits[block]->SetValue(static_cast<platform::DWORD>(values.maxConnections));
        }
        ++block;
      }
    }
    m_model.WriteSourceName(device, input, node->m_name);
    m_model.WriteSourcePages(device, false);
    WriteDynamicIndex();
  }
  m_videoSettingsOpen = false;
}

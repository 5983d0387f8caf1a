#pragma once
// The main window's start-up and shut-down steps carried out by the console model (trees,
// modules, capture programs and autostarts, registered messages), with the window as the
// model's view: its two tree views show the model's nodes.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/ViewerLimitBlock.h"
#include "console/app/ConsoleRuntime.h"
#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleView.h"
#include "console/localview/LocalViewItem.h"
#include "console/schedule/ModelScheduler.h"
#include "platform/process/Process.h"

class CItemStatusDlg;
class CScheduleDlg;
class ManagerHost;
class PublishHost;
class QPoint;
class QTreeWidget;
namespace platform {
class Menu;
}

// "Tamrel Mailbox - ..." with the counts of waiting and urgent messages.
std::string MailboxTipText(int pending, int urgent);
// The popup of menu 131 for a node (0: no item; -1: none).
int ItemMenuPopup(const CSourceNode* node);
// Whether an item of the node type may be renamed in place.
bool RenameAllowed(int type);
class CManagerDlg;
// The panels of the column whose popups open at their top-right corner, by their place in it.
inline constexpr int kPreviewPanel = 1;
inline constexpr int kWebcastOptionsPanel = 3;
// The top-right corner of a panel of the column on the screen, where the panel's popups open;
// (0, 0) while the column does not exist.
QPoint PanelCorner(CManagerDlg* window, int panel);
// Item titles are stored in at most 127 bytes; a longer text is cut before a character.
inline constexpr std::size_t kMaxTitleBytes = 127;
std::string ClampTitle(const std::string& text);
class QTreeWidget;
class QTreeWidgetItem;
// The address of a page of the local web server; an empty page gives the home page.
std::string LocalPageAddress(int webPort, bool useDynIndex, const std::string& indexName, const std::string& page);
// Window services: the public web page address text (empty host name: `fallback`), the mailbox
// notice "3,a,b,c,address" (false, and nothing changed, for a malformed text), and "Update IP
// Address" enabled in a menu only while the host-name client is idle.
std::string WebPageAddressText(const std::string& hostName, const std::string& domain, int webPort, bool useDynIndex,
                               bool useOwnWebServer, const std::string& indexName, const std::string& fallback);
struct MailboxNotice {
  int urgentCount = 0;  // a: opens the messages at once
  int blink = 0;        // b
  int pending = 0;      // a + b + c
  std::string url;
};
bool ParseNoticeText(const std::string& text, MailboxNotice* notice);
bool HostNameClientIdle();
// The name of the value under "Help" that holds a help topic's page; empty for none.
std::string HelpTopicName(int topic);
void EnableUpdateIpAddress(platform::Menu& menu);

class ModelLink : public ConsoleRuntime, public IConsoleView {
 public:
  ModelLink(CRegKeyTree& settings, std::string installDir, ManagerHost& host);
  ~ModelLink() override;

  CConsoleModel& Model() { return m_model; }
  // The tree of the display mode (the module tree in mode 0, the source tree in mode 2).
  QTreeWidget* ShownTree() const;

  // ManagerModel: start-up
  void AttachWindow(CManagerDlg& window) override;
  void CreateModuleSet() override;
  void BuildTrees(CSplashWnd* splash) override;
  void CreateViewerLimits() override;
  void StartFrameSources() override;
  void StartWebServer(platform::HWND mainWindow) override;
  // The first start: every module group on (webcasting, motion logs and mirror on the pages).
  void ActivateAllGroups() override;
  void StartCaptureAndAutostarts(platform::HWND mainWindow, platform::DWORD startDelayMs, CSplashWnd* splash) override;
  bool HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                     platform::LRESULT* reply) override;
  void RefreshAnimatedPictures(int step) override;
  bool StatusFlagsAlternate() override;
  void StopAnimation() override;
  // The trees' pictures, the tray and window icons and the webcast panel for the status flags;
  // quick: a node changed (no step of the animation).
  void RefreshStatus(bool quick);

  // Item commands (menu 131) on the selected node; false for a command that is not one of them.
  bool HandleCommand(platform::UINT id) override;
  // The context menu of the item at the viewport point (byMouse), or of the selected item at the
  // item (fromPanel: at the webcasting options panel).
  void ShowItemMenu(QTreeWidget* tree, const QPoint& point, bool byMouse = true, bool fromPanel = false);
  void BeginRename(CSourceNode* node);
  bool RenameNode(CSourceNode* node, const std::string& text);
  void ExpandAll(bool expand);
  std::uint32_t ShownFlag() const { return m_shownFlag; }
  // Sheets: the Configure sheet on a start page (0 General, 1 Web Services, 2 Dynamic DNS), the
  // Video Settings sheet of a capture source (page 0: the source's first page, Screen Capture for a
  // screen source; page 4: Wireless Devices on the kind), their commands.
  void OpenSettings(int page);
  void OpenVideoSettings(CSourceNode* node, int page, int wirelessKind);
  bool HandleSheetsCommand(platform::UINT id);
  bool m_videoSettingsOpen = false;

  // ---- behaviour: item commands, keys and double clicks, the small dialogs, local pages ----
  // The double click's and Return's action; 0 for no node (the tree then expands or collapses).
  int DefaultAction(CSourceNode* node);
  // Return, Delete and F2 on the shown tree; true when the key was taken.
  bool HandleTreeKey(QTreeWidget* tree, int key);
  void DeleteSelected(CSourceNode* node);
  void EditSelected(CSourceNode* node);
  void ViewStatus(CSourceNode* node);
  void NewMotionDetector(CSourceNode* node);
  void MuteSelected(CSourceNode* node);
  // The sound card's audio webcast muted or unmuted, and the audio panel's caption with it.
  void MuteAudio();
  void WirelessFormat(CSourceNode* node, int format);
  // Start or Stop Webcasting: every capture source on, when none webcasts now, else off.
  void ToggleWebcasting();
  // What the Video Settings sheet is asked for; a set m_videoSettingsSheet takes the request in
  // place of the sheet (the tests record it).
  struct VideoSettingsRequest {
    CSourceNode* node; int device; int input; bool switchSeen; int mediaSource; int page; int format;
  };
  std::function<void(const VideoSettingsRequest&)> m_videoSettingsSheet;
  // Opens "http://127.0.0.1[:port]/page" in the browser on a worker; one hand-over at a time.
  bool OpenLocalPage(const std::string& page);
  std::string LocalPageAddress(const std::string& page) const;
  bool ShowOnlineWarning() override;
  // A remote viewer arrived at an input whose warning sound is on.
  void Beep() override;
  bool ConfirmShutdown(bool* dontAsk) override;
  std::shared_ptr<std::atomic<bool>> m_openingPage = std::make_shared<std::atomic<bool>>(false);
  // The module commands 600-649 (double clicks and the tiles' defaults) on the node.
  void ModuleCommand(int id, CSourceNode* node);
  // A tile (650-658) opens the menu that fits the selected node, or the chooser of nodes that
  // fit the tile; a chooser entry (40000 + i) picks candidate i.
  void ModuleTile(platform::UINT id);
  void PickNode(platform::UINT id);
  std::vector<CSourceNode*> m_chooserCandidates;
  int m_chooserAction = -1;
  int m_demoSlot = -1;
  // With the capture devices hidden ("HideHW"), media sources and switchers have no item of
  // their own in the source tree; wireless page sets never have one there.
  void ApplyHideHardware(platform::DWORD hideHW) override;
  bool ShownInSourceTree(const CSourceNode& node) const;
  void BuildSourceTree();
  bool m_hideHardware = false;
  // The tooltips: the text of a control by its id (none for the trees), with the mailbox
  // notice's counts of waiting and urgent messages.
  std::string ControlTipText(int id) const;
  void AttachTips();
  int m_noticePending = 0;
  int m_noticeBlink = 0;
  // ManagerModel: shut-down
  void DeleteViewerLimits() override { m_viewerLimits.clear(); }
  void SaveAutostarts() override;
  void QuitIpNotifier() override;
  void StopModules() override;
  int ModuleCount() override { return kModuleCount; }
  bool ModuleHoldsProcess(int index) override;
  bool WaitModule(int index, platform::DWORD timeoutMs) override;
  void EndModule(int index) override;
  bool CloseCapturePrograms(bool restartPending) override;
  void QuitWebServer() override;

  // start: the pages, the module tree, the bottom bar and the nodes at shut-down (StartLink.cpp)
  void WritePages() override;
  void UseHostNameAsPageTag(const std::string& hostName) override;
  void WriteDynamicIndex() override;
  void AddModuleTreeItem(const CSourceNode* node) override;
  void RefreshCategoryCaptions() override;
  void DeleteNodes() override;
  void CreateBottomBar() override;
  void ShowStatusText(platform::UINT id) override;
  void ReleaseBottomStrip() override;
  // The bottom bar's commands (700-704); false for any other.
  bool HandleStartCommand(platform::UINT id);
  // The node's item in the tree, depth first below start (null: from the first root item).
  QTreeWidgetItem* FindTreeItem(ConsoleTree tree, const CSourceNode* node, QTreeWidgetItem* start = nullptr) const;

  // IConsoleView
  void OnTreeItemAdded(ConsoleTree tree, const CSourceNode* node, const CSourceNode* parent, int image) override;
  void OnTreeItemRemoved(ConsoleTree tree, const CSourceNode* node) override;
  void OnItemTextChanged(const CSourceNode* node) override;
  void SetWaitCursor(bool on) override;
  bool ShowsWaitCursor() const { return m_waitCursors > 0; }
  void OnItemImage(const CSourceNode* node, int image) override;
  void SelectNode(const CSourceNode* node) override;
  void OnStatusFlagsChanged(const CSourceNode* node) override;
  void ForgetNode(const CSourceNode* node) override;
  CSourceNode* SelectedNode() const override;
  int MessageBox(const std::string& text, const std::string& caption, platform::UINT flags) override;
  void SetSplashStatus(const std::string& text) override;
  void RequestShutdown(int reason) override;

 private:
  QTreeWidget* Tree(ConsoleTree tree) const;
  static const CSourceNode* ItemNode(const QTreeWidgetItem* item);
  void AttachTrees();
  void UpdateStartStopMenu(const CSourceNode* node, platform::Menu& menu) const;
  void StartSelected(CSourceNode* node);
  void EnableSelected(CSourceNode* node, bool enable);
  void OnItemEdited(QTreeWidgetItem* item);
  void EndRename();
  void SetItemImage(QTreeWidgetItem* item, int image);
  void UpdateItemImage(QTreeWidgetItem* item, bool forced);

  ManagerHost& m_host;
  CConsoleModel m_model;
  std::map<const CSourceNode*, QTreeWidgetItem*> m_items[2];
  const CSourceNode* m_selected = nullptr;
  CItemStatusDlg* m_statusDialog = nullptr;  // the open Properties dialog
  std::uint32_t m_shownFlag = 0;
  const CSourceNode* m_editing = nullptr;
  QTreeWidgetItem* m_editItem = nullptr;  // the item of the open in-place edit
  int m_waitCursors = 0;                  // starts of capture programs under way
  std::vector<std::unique_ptr<CViewerLimitBlock>> m_viewerLimits;
  int m_modulePids[kModuleCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  // The boxes of a webcasting switch that waits for its pages (ToggleWebcasting).
  struct HeldBox {
    std::string text;
    std::string caption;
    platform::UINT flags = 0;
  };
  bool m_holdingBoxes = false;
  std::vector<HeldBox> m_heldBoxes;

  // Services: the web page address, the mailbox notice and the Messages button, the clip folders,
  // the source chooser and the panels' popups (ServicesLink.cpp).
 public:
  void UpdateWebPageAddress() override;
  void BuildWebAddress() override { UpdateWebPageAddress(); }
  void ParseMailboxNotice(const std::string& text);
  void ReadMailboxNotice() override;
  bool NoticeWaiting() override { return m_noticeBlink != 0; }
  bool NoticesPending() override { return m_noticePending != 0; }
  void SetMessagesIcon(platform::UINT icon, int faceUp, int faceDown) override;
  void OnMessagesButton();
  bool EnsureClipDirDefault();
  void EnsureClipDir() override { EnsureClipDirDefault(); }
  // action 12-15 (PickNode), panel by its place in the column, filter 1 video sources, 2 audio.
  void ShowSourceChooser(int action, int panel, int filter);
  bool HandleServicesCommand(platform::UINT id);
  // The demonstration program, once "Preview Tamrel" or a tile chose it; one runs at a time.
  void PreviewModule();
  platform::Process m_demoProcess;
  // WM_TAMREL_HELP: 0 when no help is installed.
  platform::LRESULT OnHelpRequest(platform::WPARAM topic, platform::LPARAM pageIsNumber);
  std::string m_webPageAddress;
  std::string m_noticeUrl;

  // Publishing: the dynamic host name and the IP notifier, clips and video e-mail (PublishLink.cpp).
 public:
  void StartDynamicDns(CSplashWnd* splash, bool firstStart) override;
  void ShowHostNameDialog() override;
  void StartHostNameRefresh() override;
  // The Configure sheet's apply step: "Automatically update DNS entry" on or off, stored as it
  // then is (off when the notifier could not be started). True when that is as asked.
  bool ApplyDynamicHost(bool autoUpdate);
  bool DynamicHostUpdates() const { return m_dynamicHostUpdates; }
  bool RunIpNotifier(CSplashWnd* splash, bool force);
  bool HandlePublishCommand(platform::UINT id);

 private:
  bool m_dynamicHostUpdates = false;  // "Dynamic Host" is "1": the IP notifier should run
  // The main window as the clip and video e-mail dialogs see it; made at their first use and
  // kept, since a recording dialog outlives the command that opened it.
  // (Shared: its type is PublishLink.cpp's own, so its deleter is made there.)
  std::shared_ptr<PublishHost> m_publishHost;

  // ---- Schedules, snapshot jobs, local views and web pages (ScheduleLink.cpp) ----
 public:
  void EnableScheduler() override { m_scheduler.SetEnabled(true); }
  // Timer 306: the viewers' bandwidth share, then the scheduler pass, then a look at the web
  // server (its supervisor is known while the model holds its window).
  void SchedulerTick() override {
    m_scheduler.OnSchedulerTick();
    if (WatchWebServer(m_model.WebServerWindow() != 0)) WebServerLost();
  }
  // The web server ended without its supervisor's word (one of them was killed): the console
  // holds no supervisor from then on, a live one whose server is gone is asked to end, and
  // webcasting is switched off, as when the supervisor ends in order.
  void WebServerLost();
  // The supervisor the model holds is one that runs: one whose window went away is forgotten.
  void ForgetVanishedSupervisor();
  void OnWebServerEnded() override;
  void OpenLocalViews(bool startInTray) override;
  void CloseLocalViews() override;
  void OnLocalViewViewers(int device, int inputIndex, int viewers, int icon) override;
  void OnLocalViewSizeChanged(int device) override;
  void CloseLocalView(int device, int inputIndex) override;
  // 32772/32819 Add Schedule, 32780/32821 and 32781/32822 snapshots, 32807 Preview Video,
  // 32810 Create Web Page; false for any other command.
  bool HandleScheduleCommand(platform::UINT id);
  CFrameSource* GetFrameSource(int device) const;
  // The settings dialog of an existing snapshot job (the recording module's edit).
  bool EditRecordingJob(CSourceNode* item);
  // The "Schedule Event" dialog on an existing schedule (the scheduler module's edit); the
  // schedule with the dialog's values on OK, else null.
  CSourceNode* EditScheduleItem(CSourceNode* item);
  void ShowLocalViews(bool shown) override;
  void AnnounceDisappear(bool hidden) override;
  CModelScheduler& Scheduler() { return m_scheduler; }
  const std::vector<std::unique_ptr<CLocalViewItem>>& LocalViews() const { return m_localViews; }

 private:
  void OnAddSchedule();
  // Runs the dialog at its remembered corner and remembers where it was closed.
  platform::INT_PTR RunScheduleDialog(CScheduleDlg& dlg);
  void OnNewSnapshot(bool local);
  void OnPreviewVideo();
  void OnCreateWebPage();
  LocalViewOwner MakeLocalViewOwner();
  CModelScheduler m_scheduler{m_model, [this] { ConsoleRuntime::SchedulerTick(); }};
  std::vector<std::unique_ptr<CLocalViewItem>> m_localViews;
};

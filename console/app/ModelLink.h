#pragma once
// The main window's start-up and shut-down steps carried out by the console model (trees,
// modules, capture programs and autostarts, registered messages), with the window as the
// model's view: its two tree views show the model's nodes.

#include <map>
#include <memory>
#include <string>

#include "common/ViewerLimitBlock.h"
#include "console/app/ConsoleRuntime.h"
#include "console/model/ConsoleModel.h"
#include "console/model/ConsoleView.h"
#include "console/localview/LocalViewItem.h"
#include "console/schedule/ModelScheduler.h"

class ManagerHost;
class QPoint;
class QTreeWidget;
namespace platform {
class Menu;
}

// The popup of menu 131 for a node (0: no item; -1: none).
int ItemMenuPopup(const CSourceNode* node);
// Whether an item of the node type may be renamed in place.
bool RenameAllowed(int type);
// Item titles are stored in at most 127 bytes; a longer text is cut before a character.
inline constexpr std::size_t kMaxTitleBytes = 127;
std::string ClampTitle(const std::string& text);
class QTreeWidget;
class QTreeWidgetItem;

class ModelLink : public ConsoleRuntime, public IConsoleView {
 public:
  ModelLink(CRegKeyTree& settings, std::string installDir, ManagerHost& host);
  ~ModelLink() override;

  CConsoleModel& Model() { return m_model; }

  // ManagerModel: start-up
  void AttachWindow(CManagerDlg& window) override;
  void CreateModuleSet() override;
  void BuildTrees(CSplashWnd* splash) override;
  void CreateViewerLimits() override;
  void StartFrameSources() override;
  void StartWebServer(platform::HWND mainWindow) override;
  void StartCaptureAndAutostarts(platform::HWND mainWindow, platform::DWORD startDelayMs, CSplashWnd* splash) override;
  bool HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                     platform::LRESULT* reply) override;
  void RefreshAnimatedPictures(int step) override;
  // The trees' pictures, the tray and window icons and the webcast panel for the status flags;
  // quick: a node changed (no step of the animation).
  void RefreshStatus(bool quick);

  // Item commands (menu 131) on the selected node; false for a command that is not one of them.
  bool HandleCommand(platform::UINT id) override;
  void ShowItemMenu(QTreeWidget* tree, const QPoint& point);
  void BeginRename(CSourceNode* node);
  bool RenameNode(CSourceNode* node, const std::string& text);
  void ExpandAll(bool expand);
  std::uint32_t ShownFlag() const { return m_shownFlag; }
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

  // IConsoleView
  void OnTreeItemAdded(ConsoleTree tree, const CSourceNode* node, const CSourceNode* parent, int image) override;
  void OnTreeItemRemoved(ConsoleTree tree, const CSourceNode* node) override;
  void OnItemTextChanged(const CSourceNode* node) override;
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
  QTreeWidget* ShownTree() const;
  void AttachTrees();
  void UpdateStartStopMenu(const CSourceNode* node, platform::Menu& menu) const;
  void StartSelected(CSourceNode* node);
  void EnableSelected(CSourceNode* node, bool enable);
  void OnItemEdited(QTreeWidgetItem* item);
  void SetItemImage(QTreeWidgetItem* item, int image);
  void UpdateItemImage(QTreeWidgetItem* item, bool forced);

  ManagerHost& m_host;
  CConsoleModel m_model;
  std::map<const CSourceNode*, QTreeWidgetItem*> m_items[2];
  const CSourceNode* m_selected = nullptr;
  std::uint32_t m_shownFlag = 0;
  const CSourceNode* m_editing = nullptr;
  std::vector<std::unique_ptr<CViewerLimitBlock>> m_viewerLimits;
  int m_modulePids[kModuleCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  // ---- Schedules, snapshot jobs, local views and web pages (ScheduleLink.cpp) ----
 public:
  void EnableScheduler() override { m_scheduler.SetEnabled(true); }
  // Timer 306: the viewers' bandwidth share, then the scheduler pass.
  void SchedulerTick() override { m_scheduler.OnSchedulerTick(); }
  void OpenLocalViews(bool startInTray) override;
  void CloseLocalViews() override;
  void OnLocalViewViewers(int device, int inputIndex, int viewers, int icon) override;
  void OnLocalViewSizeChanged(int device) override;
  void OnLocalViewSourceStopped(int device, int inputIndex) override;
  // 32772/32819 Add Schedule, 32780/32821 and 32781/32822 snapshots, 32807 Preview Video,
  // 32810 Create Web Page; false for any other command.
  bool HandleScheduleCommand(platform::UINT id);
  CFrameSource* GetFrameSource(int device) const;
  // The settings dialog of an existing snapshot job (the recording module's edit).
  bool EditRecordingJob(CSourceNode* item);
  void ShowLocalViews(bool shown) override;
  CModelScheduler& Scheduler() { return m_scheduler; }
  const std::vector<std::unique_ptr<CLocalViewItem>>& LocalViews() const { return m_localViews; }

 private:
  void OnAddSchedule();
  void OnNewSnapshot(bool local);
  void OnPreviewVideo();
  void OnCreateWebPage();
  LocalViewOwner MakeLocalViewOwner();
  CModelScheduler m_scheduler{m_model, [this] { ConsoleRuntime::SchedulerTick(); }};
  std::vector<std::unique_ptr<CLocalViewItem>> m_localViews;
  int m_scheduleDlgLeft = -10000;
  int m_scheduleDlgTop = -10000;
};

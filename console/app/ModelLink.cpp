#include "console/app/ModelLink.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <QGuiApplication>
#include <QTreeWidget>

#include "common/SuiteMessages.h"
#include "console/app/ItemCaptions.h"
#include "console/app/ItemDialogs.h"
#include "console/app/ManagerDlg.h"
#include "console/app/SplashWnd.h"
#include "console/app/StatusPictures.h"
#include "console/app/ViewerSound.h"
#include "platform/bus/Bus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/StringTable.h"

namespace {

constexpr int kNodeRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

int TreeIndex(ConsoleTree tree) { return tree == ConsoleTree::Module ? 0 : 1; }

}  // namespace

ModelLink::ModelLink(CRegKeyTree& settings, std::string installDir, ManagerHost& host)
    : ConsoleRuntime(settings, installDir), m_host(host), m_model(this) {
  m_model.SetInstallDir(std::move(installDir));
  m_model.SetConnectionTable(&m_connectionTable);
}

ModelLink::~ModelLink() {
  m_model.SetView(nullptr);
  for (int& fd : m_modulePids) {
    if (fd >= 0) ::close(fd);
  }
}

QTreeWidget* ModelLink::Tree(ConsoleTree tree) const {
  return m_window ? m_window->GetDlgItemAs<QTreeWidget>(tree == ConsoleTree::Module ? kModuleTreeId : kSourceTreeId)
                  : nullptr;
}

void ModelLink::AttachWindow(CManagerDlg& window) {
  ConsoleRuntime::AttachWindow(window);
  m_model.SetMainWindow(window.GetSafeHwnd());
  m_model.SetRecordingEditor([this](CSourceNode* item) { return EditRecordingJob(item); });
  m_model.SetScheduleEditor([this](CSourceNode* item) { return EditScheduleItem(item); });
  window.Look().SetChooserCandidates(&m_chooserCandidates);
}

void ModelLink::CreateModuleSet() {
  m_model.CreateModuleSet();
  m_model.LoadManagerSettings();
}

void ModelLink::BuildTrees(CSplashWnd*) {
  AttachTrees();
  m_model.BuildTrees();
  m_model.BuildModuleTree();
}

void ModelLink::CreateViewerLimits() {
  // One block per capture input, sized from the inputs the tree holds.
  m_viewerLimits.clear();
  for (const CSourceNode* node : m_model.Cameras()) {
    const auto* input = dynamic_cast<const CSwitchNode*>(node);
    const int id = node->GetId();
    const int device = id >> 16;
    if (!input || device <= 0 || (id & 0xFFFF) == 0) continue;
    auto block = std::make_unique<CViewerLimitBlock>();
    if (block->Create(device, id & 0xFFFF)) block->SetValue(static_cast<platform::DWORD>(input->m_connectionLimit));
    m_viewerLimits.push_back(std::move(block));
  }
}

void ModelLink::StartFrameSources() {
  ConsoleRuntime::StartFrameSources();
  for (const auto& source : FrameSources()) m_model.AddFrameSource(source.get());
}

void ModelLink::StartWebServer(platform::HWND mainWindow) {
  ConsoleRuntime::StartWebServer(mainWindow);
  // The supervisor is started without a module object: its IDENTIFY is taken all the same.
  if (const platform::DWORD pid = WebServerPid()) m_model.AddTrustedProcess(pid);
}

void ModelLink::ActivateAllGroups() {
  m_model.ActivateModules(kActivateAll, true);
  // The mirror starts with the suite from now on; the default mirror password is a setting of
  // the installation with no built-in value, so none is written here.
  m_settings.SetDword(nullptr, "Use Mirror", 1);
  m_settings.SetDword("Manager", "DynIndex MDLogs", 1);
  m_settings.SetDword("Manager", "DynIndex Mirror", 1);
  m_model.Settings().dynIndexMdLogs = true;
  m_model.Settings().dynIndexMirror = true;
  m_model.RewriteWebcastPages();
}

void ModelLink::StartCaptureAndAutostarts(platform::HWND, platform::DWORD, CSplashWnd*) {
  // The model reads "Start Delay" with its settings and waits that long before each capture program.
  m_model.StartAutostarts();
  m_model.SetInitialised(true);
  m_model.ReportLeftOutSources();
}

bool ModelLink::HandleMessage(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam,
                              platform::LRESULT* reply) {
  if (message == WM_TAMREL_HELP) {
    *reply = OnHelpRequest(wParam, lParam);
    return true;
  }
  // A program that missed the heartbeat asks whether this window still runs the suite.
  if (message == WM_TAMREL_PING_PONG && m_window) {
    *reply = static_cast<platform::LRESULT>(m_window->GetSafeHwnd());
    return true;
  }
  return m_model.HandleMessage(message, wParam, lParam, reply);
}

void ModelLink::RefreshAnimatedPictures(int) { RefreshStatus(false); }

// Every node's flags are among the OR of the top-level nodes' flags: with at most one flag in
// it, no node has two to show in turn.
bool ModelLink::StatusFlagsAlternate() {
  QTreeWidget* source = Tree(ConsoleTree::Source);
  std::uint32_t all = 0;
  if (source) {
    for (int i = 0; i < source->topLevelItemCount(); ++i) {
      if (const CSourceNode* node = ItemNode(source->topLevelItem(i))) all |= node->m_allFlags;
    }
  }
  return (all & (all - 1)) != 0;
}

void ModelLink::StopAnimation() {
  if (m_window) m_window->StopStatusAnimation();
}

void ModelLink::SaveAutostarts() { m_model.SaveAutostarts(); }

void ModelLink::QuitIpNotifier() {
  if (const platform::HWND notifier = m_model.IpNotifierWindow()) {
    platform::PostMessage(notifier, WM_TAMREL_QUIT, kQuitEverything, 0);
  }
}

void ModelLink::StopModules() {
  for (int i = 0; i < kModuleCount; ++i) {
    CModuleProcess* module = m_model.Module(i);
    if (!module) continue;
    // Taken while the module still holds its child, so the descriptor names that child; the
    // watcher may let go of it before it ends.
    m_modulePids[i] = OpenProcessHandle(module->ChildPid());
    module->Stop();
  }
}

bool ModelLink::ModuleHoldsProcess(int index) { return !ProcessEnded(m_modulePids[index], 0); }

bool ModelLink::WaitModule(int index, platform::DWORD timeoutMs) {
  return ProcessEnded(m_modulePids[index], static_cast<int>(timeoutMs));
}

void ModelLink::EndModule(int index) { EndByForce(m_modulePids[index]); }

bool ModelLink::CloseCapturePrograms(bool) {
  // Every capture program gets its quit request and a bounded grace to finish its own exit (its
  // window goes before its process ends); only what still runs after the grace is ended by force.
  const std::vector<std::shared_ptr<platform::Process>> started = m_model.RunningCapturePrograms();
  std::vector<int> others;  // capture windows of programs this console did not start
  for (const CaptureProcessEntry& entry : m_model.CaptureProcesses()) {
    platform::DWORD pid = 0;
    if (!entry.window || !platform::GetWindowThreadProcessId(entry.window, &pid)) continue;
    const bool ours = std::any_of(started.begin(), started.end(), [&](const auto& child) {
      return static_cast<platform::DWORD>(child->Pid()) == pid;
    });
    if (ours) continue;
    const int fd = OpenProcessHandle(pid);
    // The window still there after the descriptor was taken: the descriptor is its program's.
    if (fd >= 0 && !platform::IsWindow(entry.window)) {
      ::close(fd);
    } else if (fd >= 0) {
      others.push_back(fd);
    }
  }
  // A program that never announced a window is asked by SIGTERM, its quit request.
  for (const auto& child : started) {
    const auto pid = static_cast<platform::DWORD>(child->Pid());
    const auto& entries = m_model.CaptureProcesses();
    const bool announced = std::any_of(entries.begin(), entries.end(), [&](const CaptureProcessEntry& entry) {
      platform::DWORD owner = 0;
      return entry.window && platform::GetWindowThreadProcessId(entry.window, &owner) && owner == pid;
    });
    if (!announced) child->Terminate(platform::TerminateMode::Graceful);
  }
  const bool allGone = m_model.CloseCaptureProcesses(true);
  // They end side by side: one grace for all, then the force for those still running.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCaptureCloseWaitMs);
  const auto left = [&] {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<platform::DWORD>(std::max<long long>(0, rest.count()));
  };
  for (const auto& child : started) EndWithin(*child, left());
  m_model.LetGoEndedCapturePrograms();
  for (int& fd : others) {
    ProcessEnded(fd, static_cast<int>(left()));
    EndByForce(fd);
  }
  return allGone;
}

void ModelLink::OnWebServerEnded() {
  // Nothing is served any more: what webcasts stops, and the window and the pages say so.
  if (m_model.Webcasting()) ToggleWebcasting();
}

void ModelLink::WebServerLost() {
  const platform::HWND supervisor = m_model.WebServerWindow();
  if (!supervisor) return;
  // A supervisor that lives on without its server does not start it again; ended, it makes way
  // for the Configure sheet's "Start web server now", which starts both anew.
  if (platform::IsWindow(supervisor)) platform::PostMessage(supervisor, WM_TAMREL_QUIT, kQuitEverything, 0);
  m_model.SetWebServerWindow(0);
  OnWebServerEnded();
}

void ModelLink::ForgetVanishedSupervisor() {
  const platform::HWND supervisor = m_model.WebServerWindow();
  if (!supervisor || platform::IsWindow(supervisor)) return;
  m_model.SetWebServerWindow(0);
  OnWebServerEnded();
}

void ModelLink::QuitWebServer() {
  if (const platform::HWND server = m_model.WebServerWindow()) {
    platform::PostMessage(server, WM_TAMREL_QUIT, kQuitEverything, 0);
  }
  ConsoleRuntime::QuitWebServer();
}

void ModelLink::OnTreeItemAdded(ConsoleTree tree, const CSourceNode* node, const CSourceNode* parent, int image) {
  QTreeWidget* view = Tree(tree);
  if (!view || !node) return;
  if (tree == ConsoleTree::Source && !ShownInSourceTree(*node)) return;
  auto& items = m_items[TreeIndex(tree)];
  const QStringList text(QString::fromStdString(ItemCaption(*node, tree)));
  QTreeWidgetItem* item = nullptr;
  // Below the nearest ancestor that has an item (hidden capture devices leave their inputs to
  // the level above).
  auto found = items.end();
  for (const CSourceNode* up = parent; up && found == items.end(); up = up->Parent()) found = items.find(up);
  if (found != items.end()) {
    item = new QTreeWidgetItem(found->second, text);
    found->second->setExpanded(true);
  } else {
    item = new QTreeWidgetItem(view, text);
  }
  item->setIcon(0, m_window->Look().TreeIcon(image));
  item->setData(0, kImageRole, image);
  item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
  items[node] = item;
}

void ModelLink::OnItemImage(const CSourceNode* node, int image) {
  if (!m_window) return;
  for (auto& items : m_items) {
    if (auto found = items.find(node); found != items.end()) SetItemImage(found->second, image);
  }
}

void ModelLink::SetItemImage(QTreeWidgetItem* item, int image) {
  // Set only when it changes: the animation passes every item twice a second. An item being
  // renamed gets its picture when the edit ends.
  if (item == m_editItem) return;
  if (item->data(0, kImageRole).toInt() == image && !item->icon(0).isNull()) return;
  const QSignalBlocker quiet(item->treeWidget());
  item->setData(0, kImageRole, image);
  item->setIcon(0, m_window ? m_window->Look().TreeIcon(image) : QIcon());
}

const CSourceNode* ModelLink::ItemNode(const QTreeWidgetItem* item) {
  return reinterpret_cast<const CSourceNode*>(item->data(0, kNodeRole).value<quintptr>());
}

void ModelLink::UpdateItemImage(QTreeWidgetItem* item, bool forced) {
  const CSourceNode* node = ItemNode(item);
  if (item->isExpanded() || item->childCount() == 0) {
    if (forced && node && node->Type() != 0) SetItemImage(item, NodeImageIndex(node->Type(), node->m_state));
    for (int i = 0; i < item->childCount(); ++i) UpdateItemImage(item->child(i), false);
    if (item->childCount() > 0) return;
  }
  if (!node || node->Type() == 0) return;
  // A collapsed branch (or a leaf) shows the picture of the flag it shows now.
  const int column = CollapsedImageColumn(node->m_shownFlag, node->m_state);
  SetItemImage(item, NodeImageIndex(node->Type(), column << 12));
}

void ModelLink::RefreshStatus(bool quick) {
  if (!m_window) return;
  QTreeWidget* source = Tree(ConsoleTree::Source);
  std::uint32_t all = 0;
  if (source) {
    for (int i = 0; i < source->topLevelItemCount(); ++i) {
      if (const CSourceNode* node = ItemNode(source->topLevelItem(i))) all |= node->m_allFlags;
    }
  }
  if (!quick) {
    m_shownFlag = NextShownFlag(m_shownFlag, all);
    m_model.AdvanceStatusFlags();
  } else if (!(m_shownFlag & all)) {
    m_shownFlag = NextShownFlag(m_shownFlag, all);
  }
  for (ConsoleTree tree : {ConsoleTree::Source, ConsoleTree::Module}) {
    if (QTreeWidget* view = Tree(tree)) {
      for (int i = 0; i < view->topLevelItemCount(); ++i) UpdateItemImage(view->topLevelItem(i), false);
    }
  }
  m_window->ShowStatus(StatusIconIndex(m_shownFlag), (all & (kStatusViewed | kStatusCapturing)) != 0);
}

void ModelLink::OnTreeItemRemoved(ConsoleTree tree, const CSourceNode* node) {
  auto& items = m_items[TreeIndex(tree)];
  auto found = items.find(node);
  if (found == items.end()) return;
  if (found->second == m_editItem) {
    m_editItem = nullptr;
    m_editing = nullptr;
  }
  delete found->second;
  items.erase(found);
}

void ModelLink::SetWaitCursor(bool on) {
  // The start of a capture program may run inside another's wait: the arrow comes back with the
  // last one.
  if (on) {
    if (m_waitCursors++ == 0) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (m_waitCursors > 0 && --m_waitCursors == 0) {
    QGuiApplication::restoreOverrideCursor();
  }
}

void ModelLink::OnItemTextChanged(const CSourceNode* node) {
  for (ConsoleTree tree : {ConsoleTree::Module, ConsoleTree::Source}) {
    auto& items = m_items[TreeIndex(tree)];
    if (auto found = items.find(node); found != items.end() && found->second != m_editItem) {
      const QSignalBlocker quiet(found->second->treeWidget());
      found->second->setText(0, QString::fromStdString(ItemCaption(*node, tree)));
    }
  }
}

void ModelLink::SelectNode(const CSourceNode* node) {
  m_selected = node;
  for (int i = 0; i < 2; ++i) {
    QTreeWidget* view = Tree(i == 0 ? ConsoleTree::Module : ConsoleTree::Source);
    auto found = m_items[i].find(node);
    if (view && found != m_items[i].end()) {
      view->setCurrentItem(found->second);
      view->scrollToItem(found->second);
    }
  }
}

void ModelLink::OnStatusFlagsChanged(const CSourceNode* node) {
  if (!m_window) return;
  m_window->StartStatusAnimation();
  RefreshStatus(node != nullptr);
}

void ModelLink::ForgetNode(const CSourceNode* node) {
  if (m_selected == node) m_selected = nullptr;
  if (m_statusDialog) m_statusDialog->NodeGone(node);
}

CSourceNode* ModelLink::SelectedNode() const { return const_cast<CSourceNode*>(m_selected); }

int ModelLink::MessageBox(const std::string& text, const std::string& caption, platform::UINT flags) {
  // Only a box that asks nothing can wait (its answer is OK either way).
  if (m_holdingBoxes && (flags & platform::MB_TYPEMASK) == platform::MB_OK) {
    m_heldBoxes.push_back({text, caption, flags});
    return platform::IDOK;
  }
  return platform::MessageBox(m_window, text, caption, flags);
}

void ModelLink::SetSplashStatus(const std::string& text) {
  if (CSplashWnd* splash = m_host.Splash()) splash->SetStatusText(text);
}

void ModelLink::RequestShutdown(int reason) {
  if (!m_window) return;
  if (reason == 2) {
    m_host.SetRestartMode(2);
    m_window->Shutdown(2);
    platform::MessageBox(platform::LoadString(2388), platform::LoadString(2062), platform::MB_OK | platform::MB_ICONSTOP);
  } else {
    m_window->Shutdown(0);
  }
}

void ModelLink::Beep() { PlayViewerSound(); }

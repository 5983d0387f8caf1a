// The trees' context menus and the item commands they lead to, carried out on the console model.
#include <QHeaderView>
#include <QTreeWidget>

#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/StatusPictures.h"
#include "console/nodes/NodeMenu.h"
#include "platform/bus/Bus.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/StringTable.h"

namespace {

constexpr platform::UINT kContextMenus = 131;

// A node's UpdateMenu on a popup of the platform menus.
class PopupNodeMenu : public CNodeMenu {
 public:
  explicit PopupNodeMenu(platform::Menu& menu) : m_menu(menu) {}
  void EnableItem(platform::UINT id, bool enabled) override {
    m_menu.EnableMenuItem(id, platform::MF_BYCOMMAND | (enabled ? platform::MF_ENABLED : platform::MF_GRAYED));
  }
  void CheckItem(platform::UINT id, bool checked) override {
    m_menu.CheckMenuItem(id, platform::MF_BYCOMMAND | (checked ? platform::MF_CHECKED : platform::MF_UNCHECKED));
  }

 private:
  platform::Menu& m_menu;
};

void ExpandSubtree(QTreeWidgetItem* item, bool expand) {
  for (int i = 0; i < item->childCount(); ++i) ExpandSubtree(item->child(i), expand);
  item->setExpanded(expand);
}

}  // namespace

int ItemMenuPopup(const CSourceNode* node) {
  if (!node) return 0;
  const int type = node->Type();
  return type >= 1 && type <= 13 ? type : -1;
}

bool RenameAllowed(int type) {
  switch (type) {
    case kNodeScreenCapture: case kNodeVideoInput: case kNodeMotionProfile: case kNodeSchedule:
    case kNodeWireless: case kNodeNetworkCamera:
      return true;
    default:
      return false;
  }
}

std::string ClampTitle(const std::string& text) {
  if (text.size() <= kMaxTitleBytes) return text;
  std::size_t end = kMaxTitleBytes;
  // Cut before a character, never inside one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

QTreeWidget* ModelLink::ShownTree() const {
  if (!m_window) return nullptr;
  return Tree(m_window->ShownTree() == 0 ? ConsoleTree::Module : ConsoleTree::Source);
}

void ModelLink::AttachTrees() {
  for (ConsoleTree which : {ConsoleTree::Module, ConsoleTree::Source}) {
    QTreeWidget* tree = Tree(which);
    if (!tree) continue;
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QObject::connect(tree, &QTreeWidget::customContextMenuRequested, tree,
                     [this, tree](const QPoint& point) { ShowItemMenu(tree, point); });
    QObject::connect(tree, &QTreeWidget::currentItemChanged, tree, [this, tree](QTreeWidgetItem* item) {
      if (tree == ShownTree()) m_selected = item ? ItemNode(item) : nullptr;
    });
    QObject::connect(tree, &QTreeWidget::itemChanged, tree, [this](QTreeWidgetItem* item) { OnItemEdited(item); });
  }
}

void ModelLink::ShowItemMenu(QTreeWidget* tree, const QPoint& point) {
  if (!m_window || !tree) return;
  QTreeWidgetItem* item = tree->itemAt(point);
  tree->setCurrentItem(item);
  const CSourceNode* node = item ? ItemNode(item) : nullptr;
  m_selected = node;
  if (item && !node) return;
  const int position = ItemMenuPopup(node);
  platform::Menu menus;
  if (position < 0 || !platform::LoadMenu(kContextMenus, &menus)) return;
  platform::Menu* popup = menus.GetSubMenu(position);
  if (!popup) return;
  if (node) {
    PopupNodeMenu wrapper(*popup);
    node->UpdateMenu(wrapper);
    UpdateStartStopMenu(node, *popup);
    popup->CheckMenuItem(32802, platform::MF_BYCOMMAND | (node->m_autostart ? platform::MF_CHECKED : platform::MF_UNCHECKED));
  }
  const QPoint global = tree->viewport()->mapToGlobal(point);
  popup->TrackPopupMenu(platform::TPM_RIGHTBUTTON, global.x(), global.y(), m_window);
}

void ModelLink::UpdateStartStopMenu(const CSourceNode* node, platform::Menu& menu) const {
  const int type = node->Type();
  if (!(type >= 1 && type <= 7) && type != kNodeNetworkCamera) return;
  const int device = type == kNodeAudioInput ? 10 : CConsoleModel::GetNodeSource(node, nullptr, nullptr);
  if (device < 0) return;
  const bool running = m_model.GetCaptureWindow(device) != 0;
  menu.EnableMenuItem(32785, platform::MF_BYCOMMAND | (running ? platform::MF_ENABLED : platform::MF_GRAYED));
  menu.EnableMenuItem(32784, platform::MF_BYCOMMAND | (running ? platform::MF_GRAYED : platform::MF_ENABLED));
}

bool ModelLink::HandleCommand(platform::UINT id) {
  if (HandleScheduleCommand(id)) return true;
  CSourceNode* node = SelectedNode();
  switch (id) {
    case 32774: BeginRename(node); return true;
    case 32775: case 32776: ExpandAll(id == 32775); return true;
    case 32784: StartSelected(node); return true;
    case 32785:
      if (node) {
        m_model.StopNode(node);
        RefreshStatus(true);
        platform::PostMessage(m_window->GetSafeHwnd(), platform::WM_TIMER, kSchedulerTimer, 0);
      }
      return true;
    case 32791: EnableSelected(node, true); return true;
    case 32790: EnableSelected(node, false); return true;
    case 32787: m_window->Shutdown(0); return true;
    case 32782: m_window->RestoreFromTray(); return true;
    default: return false;
  }
}

void ModelLink::StartSelected(CSourceNode* node) {
  if (!node) return;
  int index = CConsoleModel::ModuleIndexOfNode(node);
  if (index < 0) {
    if (node->Type() != kNodeMediaSource) return;
    const int device = CConsoleModel::GetNodeSource(node, nullptr, nullptr);
    if (device < 0) return;
    index = device == 9 ? 2 : 0;
  }
  if (m_model.CheckStartSource(node, false) != 0) return;
  if (index != 6 && !m_model.LaunchSourceForNode(node, true)) return;
  if (index >= 3 && index != 10 && m_model.EnsureModuleRunning(index, true, nullptr)) {
    if (CModuleProcess* module = m_model.Module(index)) module->StartProfile(node, 0);
    m_model.SetNodeByHand(node, node->HasEnabledSchedule());
  }
}

void ModelLink::EnableSelected(CSourceNode* node, bool enable) {
  if (!node) return;
  if (node->IsCaptureSource()) {
    if (!enable) return;
    m_model.SetWebcasting(node, !node->IsWebcast(), false);
    m_model.SetNodeByHand(node, node->HasEnabledSchedule());
    m_model.SaveAutostarts();
    return;
  }
  const int index = CConsoleModel::ModuleIndexOfNode(node);
  if (index < 0 || !m_model.EnsureModuleRunning(index, true, nullptr)) return;
  if (CModuleProcess* module = m_model.Module(index)) module->EnableProfile(node, enable ? 1 : 0);
  if (enable) m_model.SaveAutostarts();
}

void ModelLink::ExpandAll(bool expand) {
  QTreeWidget* tree = ShownTree();
  if (!tree) return;
  auto& items = m_items[m_window->ShownTree() == 0 ? 0 : 1];
  if (auto found = items.find(m_selected); m_selected && found != items.end()) {
    ExpandSubtree(found->second, expand);
    return;
  }
  for (int i = 0; i < tree->topLevelItemCount(); ++i) ExpandSubtree(tree->topLevelItem(i), expand);
}

void ModelLink::BeginRename(CSourceNode* node) {
  QTreeWidget* tree = ShownTree();
  if (!node || !tree || !RenameAllowed(node->Type())) return;
  auto& items = m_items[m_window->ShownTree() == 0 ? 0 : 1];
  auto found = items.find(node);
  if (found == items.end()) return;
  QTreeWidgetItem* item = found->second;
  // The edit shows the node's name, not its caption; the caption comes back with the rename.
  m_editing = node;
  {
    const QSignalBlocker quiet(tree);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setText(0, QString::fromStdString(node->m_name));
  }
  tree->editItem(item, 0);
}

void ModelLink::OnItemEdited(QTreeWidgetItem* item) {
  const CSourceNode* node = ItemNode(item);
  if (!node || node != m_editing) return;
  m_editing = nullptr;
  QTreeWidget* tree = item->treeWidget();
  const std::string text = item->text(0).toStdString();
  {
    const QSignalBlocker quiet(tree);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
  if (text.empty()) {
    MessageBox(platform::LoadString(2321), platform::LoadString(2056), platform::MB_OK | platform::MB_ICONINFORMATION);
  } else {
    RenameNode(const_cast<CSourceNode*>(node), text);
  }
  OnItemTextChanged(node);
}

bool ModelLink::RenameNode(CSourceNode* node, const std::string& requested) {
  const std::string text = ClampTitle(requested);
  if (!node || text.empty()) return false;
  node->m_name = text;
  OnItemTextChanged(node);
  if (!node->SaveName()) return false;
  const int type = node->Type();
  if (type == kNodeVideoInput || type == kNodeScreenCapture || type == kNodeNetworkCamera) {
    m_settings.SetString(node->GetRegistryPath().c_str(), "Title", text.c_str());
    int device = -1;
    bool switchSeen = false;
    int mediaSource = -1;
    device = CConsoleModel::GetNodeSource(node, &switchSeen, &mediaSource);
    if (device >= 0) {
      m_model.WriteSourcePages(device, false);
      if (const platform::HWND capture = m_model.GetCaptureWindow(device)) {
        const int input = node->GetId() & 0xFFFF;
        platform::PostMessage(capture, WM_TAMREL_SET_PARAM, 11, static_cast<platform::LPARAM>(input - 1));
      }
    }
  }
  const int index = CConsoleModel::ModuleIndexOfNode(node);
  if (index < 0) return true;
  if (CModuleProcess* module = m_model.Module(index)) module->UpdateProfile(node);
  return true;
}

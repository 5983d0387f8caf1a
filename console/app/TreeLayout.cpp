// The source tree's layout: which nodes have an item of their own, and its rebuild when the
// capture devices are shown or hidden.
#include <QTreeWidget>

#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"

// The wireless check climbs from the node itself to its root, so whatever lies beneath a wireless
// node is left out too. The hardware check looks at the node alone.
bool ModelLink::ShownInSourceTree(const CSourceNode& node) const {
  if (m_hideHardware && (node.Category() == kCategoryMediaSource || node.Type() == kNodeSwitch)) return false;
  for (const CSourceNode* up = &node; up; up = up->Parent()) {
    if (up->Type() == kNodeWireless) return false;
  }
  return true;
}

void ModelLink::ApplyHideHardware(platform::DWORD hideHW) {
  m_hideHardware = hideHW != 0;
  BuildSourceTree();
}

void ModelLink::BuildSourceTree() {
  QTreeWidget* view = Tree(ConsoleTree::Source);
  if (!view) return;
  // Clearing the view deletes its items, so an edit in progress there must let go of its item
  // first.
  if (m_editItem && m_editItem->treeWidget() == view) {
    m_editItem = nullptr;
    m_editing = nullptr;
  }
  {
    // Signals stay blocked only while the items go, so no slot runs on a half-emptied tree.
    const QSignalBlocker quiet(view);
    view->clear();
    m_items[1].clear();
  }
  // The lambda receives itself to recurse; a parent is added before its children.
  const auto add = [this](const auto& self, const CSourceNode* node, const CSourceNode* parent) -> void {
    OnTreeItemAdded(ConsoleTree::Source, node, parent, NodeImageIndex(node->Type(), node->m_state));
    for (std::size_t i = 0; i < node->ChildCount(); ++i) self(self, node->ChildAt(i), node);
  };
  for (const auto& source : m_model.MediaSources()) add(add, source.get(), nullptr);
  if (m_selected && m_window && m_window->ShownTree() == 2) SelectNode(m_selected);
  RefreshStatus(true);
}

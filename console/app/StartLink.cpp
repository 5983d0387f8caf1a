// The main window's own pieces of the start-up and shut-down carried out over the console
// model: the generated pages, the module tree, the bottom bar with its status texts and
// commands, and the deletion of the nodes at shut-down.
#include <QTreeWidget>

#include "common/SuiteMessages.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "platform/bus/Bus.h"
#include "platform/shell/Shell.h"
#include "platform/ui/Menu.h"
#include "platform/ui/Resources.h"
#include "platform/ui/StringTable.h"

namespace {

// Tree items carry the address of their node under this role, in column 0.
constexpr int kNodeRole = Qt::UserRole;
constexpr int kStatusElement = 2;  // the element of the bottom strip that shows status texts
constexpr platform::UINT kSetupIcon = 190;

// 702 has no name here, yet it lies inside the range HandleStartCommand claims, so it is consumed
// without effect.
enum BottomCommand : platform::UINT {
  kBottomHelp = 700,
  kBottomHomePage = 701,
  kBottomMessages = 703,
  kBottomSetup = 704,
};

// An item without stored data yields null. The searches below only compare the pointer and never
// follow it, and the item does not own the node.
const CSourceNode* NodeOf(const QTreeWidgetItem* item) {
  return reinterpret_cast<const CSourceNode*>(item->data(0, kNodeRole).value<quintptr>());
}

// Searches depth first, each child before its own children. The item passed in is not tested
// itself, so callers that want it included must compare it first.
QTreeWidgetItem* FindBelow(QTreeWidgetItem* item, const CSourceNode* node) {
  for (int i = 0; i < item->childCount(); ++i) {
    QTreeWidgetItem* child = item->child(i);
    if (NodeOf(child) == node) return child;
    if (QTreeWidgetItem* found = FindBelow(child, node)) return found;
  }
  return nullptr;
}

}  // namespace

// The address of a page of the local web server ("" is the home page).
std::string LocalPageAddress(int webPort, bool useDynIndex, const std::string& indexName, const std::string& page) {
  const std::string host = webPort == 80 || webPort <= 0 ? std::string("127.0.0.1") : "127.0.0.1:" + std::to_string(webPort);
  if (!page.empty()) return "http://" + host + "/" + page;
  if (useDynIndex) return "http://" + host + "/" + indexName + ".html";
  return "http://" + host + "/";
}

void ModelLink::WritePages() { m_model.WritePages(); }

void ModelLink::UseHostNameAsPageTag(const std::string& hostName) { m_model.UseHostNameAsPageTag(hostName); }

void ModelLink::WriteDynamicIndex() { m_model.WriteDynamicIndex(); }

void ModelLink::AddModuleTreeItem(const CSourceNode* node) { m_model.AddToModuleTree(node); }

void ModelLink::RefreshCategoryCaptions() {
  const std::vector<const CSourceNode*> groups = m_model.ModuleGroups();
  for (const CSourceNode* group : groups) {
    QTreeWidgetItem* item = FindTreeItem(ConsoleTree::Module, group);
    // The caption is rebuilt from the node's name each time, so the suffix never piles up and goes
    // away once the group has a child item. What counts is the tree's items, not the node's own
    // children.
    if (!item) continue;
    // "%s (no entries)" (2209) for a group without entries.
    const std::string text = item->childCount() == 0 ? group->m_name + " (no entries)" : group->m_name;
    item->setText(0, QString::fromStdString(text));
  }
}

void ModelLink::DeleteNodes() {
  m_model.DeleteNodes();
  // These pointers refer to nodes or tree items and must not outlive the deletion, or later
  // selection and edit code would use freed memory.
  m_selected = nullptr;
  m_editing = nullptr;
  m_editItem = nullptr;
}

QTreeWidgetItem* ModelLink::FindTreeItem(ConsoleTree tree, const CSourceNode* node, QTreeWidgetItem* start) const {
  QTreeWidget* view = Tree(tree);
  if (!view || !node) return nullptr;
  // With a start item only its descendants are searched; the start item itself is never returned.
  // Without one, all top-level items and everything below them are searched.
  if (start) return FindBelow(start, node);
  for (int i = 0; i < view->topLevelItemCount(); ++i) {
    QTreeWidgetItem* root = view->topLevelItem(i);
    if (NodeOf(root) == node) return root;
    if (QTreeWidgetItem* found = FindBelow(root, node)) return found;
  }
  return nullptr;
}

void ModelLink::CreateBottomBar() {
  if (!m_window || !m_window->Look().IsCreated()) return;
  CButtonStrip& strip = m_window->Look().Strip();
  static constexpr const char* kCaptions[] = {"Help", "Home Page", "", "Messages", "S&etup"};
  // Captions match elements by position, and the loop stops at the shorter of the two. Elements
  // without a button are skipped. The '&' is a menu-style shortcut mark that a tooltip would show
  // literally, so "S&etup" becomes "Setup".
  for (int i = 0; i < strip.Count() && i < static_cast<int>(std::size(kCaptions)); ++i) {
    if (CStripElement* element = strip.Element(i); element && element->m_button) {
      element->m_button->setToolTip(QString::fromUtf8(kCaptions[i]).remove('&'));
    }
  }
  // Elements 3 and 4 are Messages and Setup, by their positions in kCaptions.
  strip.SetIcon(3, platform::LoadIcon(kMessagesIcon));
  strip.SetIcon(4, platform::LoadIcon(kSetupIcon));
  strip.SetText(kStatusElement, "");
}

void ModelLink::ShowStatusText(platform::UINT id) {
  if (!m_window || !m_window->Look().IsCreated()) return;
  CButtonStrip& strip = m_window->Look().Strip();
  strip.SetText(kStatusElement, platform::LoadString(id));
  strip.ShowStatic(kStatusElement);
  // The shut-down runs no message loop: the text is painted now.
  if (CStripElement* element = strip.Element(kStatusElement); element && element->m_static) element->m_static->repaint();
}

void ModelLink::ReleaseBottomStrip() {
  if (!m_window || !m_window->Look().IsCreated()) return;
  CButtonStrip& strip = m_window->Look().Strip();
  // The status element keeps its text (a label shows a text or a picture, never both).
  for (int i = 0; i < strip.Count(); ++i) {
    if (i == kStatusElement) continue;
    // An empty icon and a null image replace whichever kind of picture the element was given.
    strip.SetIcon(i, QIcon());
    strip.SetBitmap(i, QImage());
  }
}

bool ModelLink::HandleStartCommand(platform::UINT id) {
  // False leaves the command to other handlers. The test relies on kBottomHelp and kBottomSetup
  // being the lowest and highest ids, so a new id outside them needs this line changed too.
  if (id < kBottomHelp || id > kBottomSetup) return false;
  // The id is still ours without a window, so it is reported as handled although nothing is done.
  if (!m_window) return true;
  switch (id) {
    case kBottomHelp:
      // Posted rather than sent, so this handler returns before the help request is processed.
      platform::PostMessage(m_window->GetSafeHwnd(), WM_TAMREL_HELP, 1, 0);
      break;
    case kBottomHomePage:
      OpenLocalPage("");
      break;
    case kBottomMessages:
      OnMessagesButton();
      break;
    case kBottomSetup: {
      platform::Menu setup;
      setup.AppendMenu(platform::MF_STRING, kSysCommandUpdateIp, platform::LoadString(2176));
      setup.AppendMenu(platform::MF_STRING, kCommandChangeHostName, "Change Host Name...");
      // Choosing this entry leads to HandleSheetsCommand, which opens the Configure sheet at page
      // 0.
      setup.AppendMenu(platform::MF_STRING, kCommandConfigure, platform::LoadString(2216));
      EnableUpdateIpAddress(setup);
      const CStripElement* element = m_window->Look().Strip().Element(4);
      QPoint corner(0, 0);
      if (element && element->m_button) {
        // The menu opens at the button's top right corner, converted to screen coordinates.
        // Without a button it falls back to (0, 0).
        corner = element->m_button->mapToGlobal(QPoint(element->m_button->width(), 0));
      }
      setup.TrackPopupMenu(0, corner.x(), corner.y(), m_window);
      break;
    }
    default: break;
  }
  return true;
}

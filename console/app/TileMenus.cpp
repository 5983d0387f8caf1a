// The module tiles of the panel column: each opens the popup that fits the selected node, or a
// list of the nodes that fit the tile (the chooser), and the module commands behind the double
// click. Each popup is built afresh from the menu resource and owns its entries, so nothing of
// an earlier popup is kept.
#include <QCursor>
#include <QTreeWidget>

#include "common/SuiteMessages.h"
#include "console/app/ItemCaptions.h"
#include "console/app/ManagerDlg.h"
#include "console/app/ModelLink.h"
#include "console/app/TileMenus.h"
#include "platform/bus/Bus.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuResource.h"
#include "platform/ui/StringTable.h"
#include "sourcetree/NodeMenu.h"

namespace {

constexpr platform::UINT kTileMenus = 184;
constexpr platform::UINT kFirstTile = 650;
constexpr int kMoveToAncestor = 18;
// Like 18, this value lies in the range used for submenu positions, so both have to be tested
// before a value is taken as a position.
constexpr int kMirrorPopup = 0x10;

// Rows: the tiles; columns: the selected node's type (0 for none or a group).
constexpr int kTileActions[kTileCount][14] = {
    {0x60001, 18, 0, 18, 0x60001, 0x60001, 0x1, 0x60001, 18, 18, 18, 18, 18, 0x1},
    {0x30000, 18, 0, 0x2, 0x30000, 0x30000, 0x30000, 0x30000, 18, 18, 18, 18, 18, 0x30000},
    {0x70000, 0x70000, 0, 0x70000, 0x70000, 0x70000, 0x70000, 0x6, 0x70000, 18, 0x70000, 0x70000, 0x70000, 0x70000},
    {0x60000, 0x60000, 0, 0x80000, 18, 0x60000, 0x80000, 18, 0x7, 18, 18, 18, 18, 0x80000},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10},
    {0x60000, 0x60000, 0, 0x11, 18, 0x60000, 0x11, 18, 0x60000, 18, 18, 18, 18, 0x11},
    {0x60002, 0x60000, 0, 0x90000, 0x70000, 0x60000, 0x90000, 0x90000, 0x90000, 0x8, 0x90000, 0x90000, 18, 0x90000},
    {0x60000, 0x60000, 0, 0xC0000, 18, 0x60000, 0xC0000, 18, 18, 18, 18, 18, 0xB, 0xC0000},
    {0x60000, 0x60000, 0, 0xA0000, 18, 0x60000, 0xA0000, 18, 18, 18, 0x9, 0xA, 18, 0xA0000},
};

// For these kinds the chooser adds no commands of its own, takes a single candidate without
// asking, and moves to an ancestor when there is none.
bool IsCaptureKind(int kind) { return kind == 3 || kind == 6 || kind == 7; }

}  // namespace

// Reads the table cell. 0 means no popup, 18 move to an ancestor, 0x10 the mirror popup, and other
// values below 0x10000 a submenu position. Above that the high half is the chooser kind and the
// low half an argument for collecting candidates: 0x60002 is kind 6 with argument 2. No node reads
// column 0, and a tile or type outside the table gives 0.
int TileAction(int tile, const CSourceNode* node) {
  if (tile < 0 || tile >= kTileCount) return 0;
  const int type = node ? node->Type() : 0;
  return type >= 0 && type < 14 ? kTileActions[tile][type] : 0;
}

// Kind 10 with two candidates gives eight entries: two names, a separator, 32829, 32780, 32781, a
// separator and 32830. An entry with id 0 is a separator.
std::vector<TileMenuEntry> TileListEntries(int kind, const std::vector<CSourceNode*>& candidates) {
  std::vector<TileMenuEntry> entries;
  if (kind != 12) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      // The id carries the position in candidates, which PickNode recovers by subtracting
      // kFirstChoice, so the order must stay that of m_chooserCandidates.
      entries.push_back({kFirstChoice + static_cast<platform::UINT>(i), candidates[i]->m_name});
    }
  }
  const auto add = [&entries](platform::UINT id, platform::UINT text) { entries.push_back({id, platform::LoadString(text)}); };
  if (IsCaptureKind(kind)) {
    entries.push_back({0, {}});
  } else {
    // Only needed below listed names; otherwise the popup would open with a separator.
    if (!candidates.empty() && kind != 12) entries.push_back({0, {}});
    switch (kind) {
      case 8: add(32820, 2159); break;
      case 9: add(32819, 2159); break;
      case 10: add(32829, 2271); add(32780, 2160); add(32781, 2161); break;
      case 12: add(32794, 2163); add(32795, 2164); add(32796, 2165); add(32797, 2166); add(32857, 2167); break;
      default: break;
    }
    entries.push_back({0, {}});
  }
  add(32830, 2272);
  return entries;
}

void ModelLink::ModuleTile(platform::UINT id) {
  // Id 650 is tile 0. The earlier chooser is dropped before the range check, so even a rejected id
  // leaves no old candidates behind.
  m_demoSlot = static_cast<int>(id) - static_cast<int>(kFirstTile);
  m_chooserCandidates.clear();
  m_chooserAction = -1;
  const int tile = m_demoSlot;
  if (!m_window || tile < 0 || tile >= kTileCount) return;
  // Moving to an ancestor ends at a node the tile has an entry for, or at the top.
  for (int guard = 0; guard < 64; ++guard) {
    // Read anew on each pass, because moving to an ancestor changes the selection.
    CSourceNode* node = SelectedNode();
    const int value = TileAction(tile, node);
    if (value == 0) return;
    platform::Menu menus;
    if (!platform::LoadMenu(kTileMenus, &menus)) return;
    platform::Menu popup;
    // The first ancestor the tile has something other than "move on" for, or none.
    const auto moveToAncestor = [&] {
      // Dereferences node, so both callers return first when there is none. If the selected node
      // gives 18 and its parent gives 1, the climb stops at the parent and the next pass opens
      // submenu 1. Without a fitting ancestor the selection is set to null.
      const CSourceNode* ancestor = node->Parent();
      while (ancestor && TileAction(tile, ancestor) == kMoveToAncestor) ancestor = ancestor->Parent();
      SelectNode(ancestor);
    };
    if (value == kMoveToAncestor) {
      if (!node) return;
      moveToAncestor();
      continue;
    }
    if (value == kMirrorPopup) {
      popup.AppendMenu(platform::MF_STRING, 32856, platform::LoadString(2442));
    } else if (value < 0x10000) {
      platform::Menu* resource = menus.GetSubMenu(value);
      if (!resource) return;
      popup = *resource;
      if (node) {
        // The node's own UpdateMenu runs after this and so has the last word on the entries.
        popup.CheckMenuItem(32802, platform::MF_BYCOMMAND | (node->m_autostart ? platform::MF_CHECKED : platform::MF_UNCHECKED));
        PopupNodeMenu wrapper(popup);
        node->UpdateMenu(wrapper);
      }
    } else {
      const int kind = value >> 16;
      m_chooserCandidates = m_model.CollectChooserCandidates(node, kind, value & 0xFFFF);
      // Keeping the tile's id lets PickNode run this same tile again on the chosen node.
      m_chooserAction = static_cast<int>(id);
      if (IsCaptureKind(kind) && m_chooserCandidates.size() == 1) {
        // PickNode selects the node and calls ModuleTile again, which may set a new chooser, so
        // nothing here may touch the members afterwards.
        PickNode(kFirstChoice);
        return;
      }
      if (IsCaptureKind(kind) && m_chooserCandidates.empty()) {
        // Nothing to list and nowhere further up: nothing is shown.
        if (!node) return;
        moveToAncestor();
        continue;
      }
      for (const TileMenuEntry& entry : TileListEntries(kind, m_chooserCandidates)) {
        popup.AppendMenu(entry.id ? platform::MF_STRING : platform::MF_SEPARATOR, entry.id, entry.text);
      }
    }
    // At the tile's top-right corner.
    QPoint at = QCursor::pos();
    // The cursor position serves only when the tile has no button.
    if (const CPanelButton* button = m_window->Look().Tile(tile)) at = button->mapToGlobal(QPoint(button->width(), 0));
    popup.TrackPopupMenu(0, at.x(), at.y(), m_window);
    return;
  }
}

void ModelLink::PickNode(platform::UINT id) {
  // An id below kFirstChoice wraps to a huge unsigned index, so the range test below rejects it
  // too.
  const std::size_t index = id - kFirstChoice;
  const int action = m_chooserAction;
  CSourceNode* picked = index < m_chooserCandidates.size() ? m_chooserCandidates[index] : nullptr;
  // Cleared before acting, since the default branch re-enters ModuleTile, which fills both members
  // anew; that is why action and picked are copied first.
  m_chooserCandidates.clear();
  m_chooserAction = -1;
  if (!picked || !m_window) return;
  switch (action) {
    case 12: {
      int device = -1, input = -1;
      if (!GetNodeDeviceVideo(picked, &device, &input) || device < 0) return;
      if (const platform::HWND capture = m_model.GetCaptureWindow(device)) {
        // The message carries the input number less one: input 3 is sent as 2.
        platform::SendNotifyMessage(capture, WM_TAMREL_EDIT_PROFILE, static_cast<platform::WPARAM>(input - 1), 0);
      } else {
        MessageBox(ResourceText(2253, {picked->m_name}), platform::LoadString(2056), platform::MB_OK | platform::MB_ICONINFORMATION);
      }
      return;
    }
    case 15:
      // The command carries no node, so the selection has to be set first.
      SelectNode(picked);
      HandleCommand(32807);
      return;
    case 13: case 14:
      SelectNode(picked);
      if (QTreeWidget* tree = ShownTree()) ShowItemMenu(tree, QPoint(), false, true);
      return;
    default:
      // Only a tile's id may re-enter ModuleTile; the -1 left by a cleared chooser ends here
      // without effect.
      if (action >= static_cast<int>(kFirstTile) && action < static_cast<int>(kFirstTile) + kTileCount) {
        SelectNode(picked);
        ModuleTile(static_cast<platform::UINT>(action));
      }
      return;
  }
}

void ModelLink::ModuleCommand(int id, CSourceNode* node) {
  // Command 603 belongs to module 3; an index without a module does nothing.
  const int index = id - 600;
  CModuleProcess* module = m_model.Module(index);
  if (!module) return;
  // Text 2073 names module and node; without a node there is only the module to name, hence 2101.
  const auto refuse = [&] {
    MessageBox(node ? ResourceText(2073, {module->Caption(), node->m_name}) : ResourceText(2101, {module->Caption()}),
               platform::LoadString(2434), platform::MB_OK | platform::MB_ICONEXCLAMATION);
  };
  // No node gives -1 rather than 0, and command 603 treats both alike by testing for type <= 0.
  const int type = node ? node->Type() : -1;
  const bool video = type == kNodeScreenCapture || type == kNodeVideoInput || type == kNodeNetworkCamera;
  switch (id) {
    case 600: case 602:
      if (video) {
        HandleCommand(32807);
      } else if (type == kNodeMediaSource || type == kNodeSwitch) {
        if (const platform::HWND capture = m_model.GetCaptureWindow(CConsoleModel::GetNodeSource(node, nullptr, nullptr))) {
          platform::PostMessage(capture, WM_TAMREL_EDIT_PROFILE, 0, 0);
        }
        // The module is started whether or not a capture window was there to receive the edit
        // message.
        m_model.EnsureModuleRunning(index, false, nullptr);
      } else {
        refuse();
      }
      return;
    case 601: EditSelected(node); return;
    case 603:
      if (type <= 0) {
        MessageBox(ResourceText(2088, {module->Caption()}), platform::LoadString(2434), platform::MB_OK | platform::MB_ICONINFORMATION);
      } else if (video) {
        NewMotionDetector(node);
      } else if (type == kNodeMotionProfile) {
        StartSelected(node);
      } else {
        refuse();
      }
      return;
    case 604: case 605: case 609: m_model.EnsureModuleRunning(index, false, nullptr); return;
    case 606:
      if (video || type == kNodeAudioInput || type == kNodeMotionProfile) HandleCommand(32772);
      else if (type == kNodeSchedule) EditSelected(node);
      else refuse();
      return;
    case 607:
      if (video) {
        platform::Menu menus;
        if (!platform::LoadMenu(kContextMenus, &menus)) return;
        if (const platform::Menu* formats = menus.GetSubMenu(15)) {
          const QPoint at = QCursor::pos();
          // The window is the popup's owner, so the chosen format reaches it as a command.
          formats->TrackPopupMenu(platform::TPM_RIGHTBUTTON, at.x(), at.y(), m_window);
        }
      } else {
        refuse();
      }
      return;
    case 608:
      MessageBox(platform::LoadString(2089), platform::LoadString(2434), platform::MB_OK | platform::MB_ICONINFORMATION);
      return;
    default:
      return;
  }
}

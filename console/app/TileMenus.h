#pragma once
// The decisions behind the module tiles' popups, apart from the menus themselves, and a node's
// menu update on a popup.

#include <string>
#include <vector>

#include "console/controls/MainLayout.h"
#include "platform/ui/Menu.h"
#include "platform/base/Win32.h"
#include "sourcetree/NodeMenu.h"

class CSourceNode;

// A node's UpdateMenu on a popup of the menu resources.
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

// The tile's action for the selected node (null or a group: column 0): 0 nothing, 18 move to an
// ancestor, 0x10 the mirror popup, below 0x10000 a popup of menu 184, else a node list of kind
// value >> 16 with the variant value & 0xFFFF.
int TileAction(int tile, const CSourceNode* node);

// One entry of a node list popup; id 0 is a separator.
struct TileMenuEntry {
  platform::UINT id;
  std::string text;
};
// The list popup of kind for its candidates: one entry per candidate (40000 + i; none for
// wireless pages), then the entries that add an item of the kind, and "Preview Module".
std::vector<TileMenuEntry> TileListEntries(int kind, const std::vector<CSourceNode*>& candidates);

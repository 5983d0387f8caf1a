#pragma once
// Menus: popup menus with command ids and checked, greyed and default items, built in code or
// loaded from the program's menu resources (MenuResource.h), shown with TrackPopupMenu.
//
//   platform::Menu menu;
//   platform::LoadMenu(131, &menu);                 // menu 131 of resources/<program>/menus.txt
//   platform::Menu* popup = menu.GetSubMenu(14);    // its 15th popup
//   popup->CheckMenuItem(32771, MF_BYCOMMAND | MF_CHECKED);
//   popup->EnableMenuItem(32772, MF_BYCOMMAND | MF_GRAYED);
//   popup->TrackPopupMenu(TPM_RIGHTBUTTON, x, y, this);   // the choice arrives as WM_COMMAND
//
// Items are addressed as on Windows: MF_BYCOMMAND (the default) finds the first item with that
// command id, searching popups too; MF_BYPOSITION counts from 0 in this menu. A Menu is a value
// (copies are deep). GUI thread for TrackPopupMenu; the rest is plain data.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/UiConstants.h"

class QMenu;

namespace platform {

class Wnd;

class Menu {
 public:
  // What GetMenuState and the item lookups answer for an item that does not exist.
  static constexpr UINT kNoItem = 0xFFFFFFFF;

  Menu() = default;
  Menu(const Menu& other);
  Menu& operator=(const Menu& other);
  Menu(Menu&&) noexcept = default;
  Menu& operator=(Menu&&) noexcept = default;
  ~Menu();

  // A command (MF_STRING with MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_DEFAULT as wanted) or a
  // separator (MF_SEPARATOR; id and text unused) at the end.
  void AppendMenu(UINT flags, UINT id = 0, const std::string& text = {});
  // A popup at the end; its flags may add MF_GRAYED.
  void AppendPopup(const std::string& text, Menu popup, UINT flags = 0);
  // A command or separator before the item `item` (MF_BYPOSITION: position, may equal the count
  // to append; MF_BYCOMMAND: the item with that id). False when there is no such item.
  bool InsertMenu(UINT item, UINT flags, UINT id = 0, const std::string& text = {});
  // Removes an item (a popup with its items). False when there is none.
  bool DeleteMenu(UINT item, UINT flags);
  // Changes an item's flags (MF_BYPOSITION / MF_BYCOMMAND addressing in `flags` too), id and text.
  bool ModifyMenu(UINT item, UINT flags, UINT newId, const std::string& text);

  // MF_CHECKED or MF_UNCHECKED in `flags`; returns the previous state (MF_CHECKED or 0), kNoItem
  // when there is no such item.
  UINT CheckMenuItem(UINT item, UINT flags);
  // MF_ENABLED, MF_GRAYED or MF_DISABLED in `flags`; returns the previous one, or kNoItem.
  UINT EnableMenuItem(UINT item, UINT flags);
  // The item's flags (MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_DEFAULT, MF_SEPARATOR, MF_POPUP), or kNoItem.
  UINT GetMenuState(UINT item, UINT flags) const;
  // Makes one item of this menu the default (drawn bold); kNoItem clears it.
  bool SetMenuDefaultItem(UINT item, bool byPosition = false);

  int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
  // The command id at a position; 0 for a separator, kNoItem for a popup or a bad position.
  UINT GetMenuItemID(int position) const;
  // The popup at a position, or nullptr.
  Menu* GetSubMenu(int position);
  const Menu* GetSubMenu(int position) const;
  // The item's text ("&" marks and "\t" accelerator text included); empty when there is none.
  std::string GetMenuString(UINT item, UINT flags) const;

  // Shows the menu at the screen point and waits for the choice (bus messages go on meanwhile).
  // TPM_RETURNCMD: returns the chosen command id, 0 for none. Otherwise posts
  // WM_COMMAND(MAKEWPARAM(id, 0), 0) to `owner` when a command was chosen and returns TRUE.
  // With a hook installed (SetPopupMenuHook) the hook chooses instead of the user.
  UINT TrackPopupMenu(UINT flags, int x, int y, Wnd* owner) const;

 private:
  struct Item {
    UINT id = 0;
    UINT flags = 0;
    std::string text;
    std::unique_ptr<Menu> popup;
  };
  // The item addressed by (item, flags), with the menu that holds it; nullptr when none.
  Item* Find(UINT item, UINT flags, Menu** holder = nullptr);
  const Item* Find(UINT item, UINT flags) const;

  std::vector<Item> m_items;
};

// Chooses for TrackPopupMenu instead of showing the menu: returns the command id to act on (0
// for none). For tests and scripted runs. GUI thread; nullptr removes it.
using PopupMenuHook = std::function<UINT(const Menu& menu, UINT flags, int x, int y)>;
void SetPopupMenuHook(PopupMenuHook hook);

// Sees every menu TrackPopupMenu shows, filled and about to open, so that a program can draw its
// items itself (the console's icon menus). Each command's QAction carries its id as data. GUI
// thread; nullptr removes it.
using PopupMenuDecorator = std::function<void(QMenu* shown, const Menu& menu)>;
void SetPopupMenuDecorator(PopupMenuDecorator decorator);

}  // namespace platform

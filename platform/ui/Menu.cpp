/*
 * Holds a popup menu as a tree of items and makes a QMenu of it only while it is shown. Edits and
 * queries go through Find, which locates an item by position in this menu or by command id
 * anywhere in the tree. TrackPopupMenu either asks the hook for the choice or lets Fill build the
 * Qt menu and the decorator adjust it, then returns the chosen id or posts it to the owner. The
 * hook and the decorator are shared by all menus of the process.
 */
#include "platform/ui/Menu.h"

#include <QAction>
#include <QFont>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QVariant>

#include "platform/ui/Wnd.h"

namespace platform {
namespace {

// The bits an item takes over from a caller's flags; others, such as MF_BYPOSITION, only steer the
// call and are dropped.
constexpr UINT kStateFlags = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_DEFAULT;
constexpr UINT kEnableFlags = MF_GRAYED | MF_DISABLED;

// A static inside the function is built on first use, so the hook can be set even during static
// initialization.
PopupMenuHook& Hook() {
  static PopupMenuHook hook;
  return hook;
}

PopupMenuDecorator& Decorator() {
  static PopupMenuDecorator decorator;
  return decorator;
}

void Fill(QMenu* qmenu, const Menu& menu);

}  // namespace

Menu::Menu(const Menu& other) { *this = other; }

Menu& Menu::operator=(const Menu& other) {
  if (this == &other) return *this;
  // The copy is completed before m_items is replaced, because `other` may be a submenu inside this
  // very menu and would be destroyed with the old items.
  std::vector<Item> items;
  items.reserve(other.m_items.size());
  for (const Item& item : other.m_items) {
    Item copy;
    copy.id = item.id;
    copy.flags = item.flags;
    copy.text = item.text;
    if (item.popup) copy.popup = std::make_unique<Menu>(*item.popup);
    items.push_back(std::move(copy));
  }
  m_items = std::move(items);
  return *this;
}

Menu::~Menu() = default;

void Menu::AppendMenu(UINT flags, UINT id, const std::string& text) {
  Item item;
  item.flags = flags & (kStateFlags | MF_SEPARATOR);
  if (!(flags & MF_SEPARATOR)) {
    item.id = id;
    item.text = text;
  }
  m_items.push_back(std::move(item));
}

void Menu::AppendPopup(const std::string& text, Menu popup, UINT flags) {
  Item item;
  item.flags = (flags & kEnableFlags) | MF_POPUP;
  item.text = text;
  item.popup = std::make_unique<Menu>(std::move(popup));
  m_items.push_back(std::move(item));
}

// By position only this menu is searched. By command the search goes depth first in item order and
// the first match wins; separators and popup items do not match, only the entries inside a popup
// do. *holder receives the menu that directly contains the item and is left alone when nothing is
// found.
Menu::Item* Menu::Find(UINT item, UINT flags, Menu** holder) {
  if (flags & MF_BYPOSITION) {
    if (item >= m_items.size()) return nullptr;
    if (holder) *holder = this;
    return &m_items[item];
  }
  for (Item& entry : m_items) {
    if (entry.popup) {
      if (Item* found = entry.popup->Find(item, flags, holder)) return found;
    } else if (!(entry.flags & MF_SEPARATOR) && entry.id == item) {
      if (holder) *holder = this;
      return &entry;
    }
  }
  return nullptr;
}

// The cast is sound because the other Find changes nothing in the menu.
const Menu::Item* Menu::Find(UINT item, UINT flags) const { return const_cast<Menu*>(this)->Find(item, flags); }

// The new item goes before the one named. A position equal to the item count appends; by command
// the item lands in whichever submenu holds the match.
bool Menu::InsertMenu(UINT item, UINT flags, UINT id, const std::string& text) {
  Menu* holder = this;
  std::size_t position = 0;
  if (flags & MF_BYPOSITION) {
    if (item > m_items.size()) return false;
    position = item;
  } else {
    const Item* found = Find(item, flags, &holder);
    if (!found) return false;
    // The items lie in one contiguous vector, so the pointer difference is the index; it must be
    // taken from the holder's vector, not this menu's.
    position = static_cast<std::size_t>(found - holder->m_items.data());
  }
  Item entry;
  entry.flags = flags & (kStateFlags | MF_SEPARATOR);
  if (!(flags & MF_SEPARATOR)) {
    entry.id = id;
    entry.text = text;
  }
  holder->m_items.insert(holder->m_items.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
  return true;
}

bool Menu::DeleteMenu(UINT item, UINT flags) {
  Menu* holder = nullptr;
  const Item* found = Find(item, flags, &holder);
  if (!found) return false;
  // Erasing a popup item destroys its submenu too, so pointers from GetSubMenu to it become
  // invalid.
  holder->m_items.erase(holder->m_items.begin() + (found - holder->m_items.data()));
  return true;
}

bool Menu::ModifyMenu(UINT item, UINT flags, UINT newId, const std::string& text) {
  Item* found = Find(item, flags);
  if (!found) return false;
  // A popup item keeps its submenu and the MF_POPUP bit and has no command id; its text and state
  // are replaced.
  const UINT kept = found->flags & MF_POPUP;
  found->flags = (flags & (kStateFlags | MF_SEPARATOR)) | kept;
  found->id = kept ? 0 : newId;
  found->text = (flags & MF_SEPARATOR) ? std::string() : text;
  return true;
}

UINT Menu::CheckMenuItem(UINT item, UINT flags) {
  Item* found = Find(item, flags);
  if (!found) return kNoItem;
  const UINT previous = found->flags & MF_CHECKED;
  // Only the check bit changes; flags without MF_CHECKED clear it.
  found->flags = (found->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return previous;
}

UINT Menu::EnableMenuItem(UINT item, UINT flags) {
  Item* found = Find(item, flags);
  if (!found) return kNoItem;
  const UINT previous = found->flags & kEnableFlags;
  // Both bits are replaced together, so flags with neither of them enable the item.
  found->flags = (found->flags & ~kEnableFlags) | (flags & kEnableFlags);
  return previous;
}

UINT Menu::GetMenuState(UINT item, UINT flags) const {
  const Item* found = Find(item, flags);
  return found ? found->flags : kNoItem;
}

bool Menu::SetMenuDefaultItem(UINT item, bool byPosition) {
  // Cleared before the search so that at most one item is the default; an item that is not found
  // leaves none. Submenus are not searched.
  for (Item& entry : m_items) entry.flags &= ~MF_DEFAULT;
  if (item == kNoItem) return true;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    Item& entry = m_items[i];
    const bool match = byPosition ? i == item : (!entry.popup && !(entry.flags & MF_SEPARATOR) && entry.id == item);
    if (match) {
      entry.flags |= MF_DEFAULT;
      return true;
    }
  }
  return false;
}

// Tells the cases apart: kNoItem for a popup or a position out of range, 0 for a separator.
UINT Menu::GetMenuItemID(int position) const {
  if (position < 0 || static_cast<std::size_t>(position) >= m_items.size()) return kNoItem;
  const Item& item = m_items[static_cast<std::size_t>(position)];
  if (item.popup) return kNoItem;
  return (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

Menu* Menu::GetSubMenu(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= m_items.size()) return nullptr;
  return m_items[static_cast<std::size_t>(position)].popup.get();
}

const Menu* Menu::GetSubMenu(int position) const { return const_cast<Menu*>(this)->GetSubMenu(position); }

std::string Menu::GetMenuString(UINT item, UINT flags) const {
  const Item* found = Find(item, flags);
  return found ? found->text : std::string();
}

namespace {

// Works by position, so items that share an id each keep their own text and state. Submenus are
// filled by recursion.
void Fill(QMenu* qmenu, const Menu& menu) {
  for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
    const UINT state = menu.GetMenuState(static_cast<UINT>(i), MF_BYPOSITION);
    const QString text = QString::fromStdString(menu.GetMenuString(static_cast<UINT>(i), MF_BYPOSITION));
    if (state & MF_SEPARATOR) {
      qmenu->addSeparator();
      continue;
    }
    // "\t" separates the accelerator text, which Qt shows after a tab too.
    if (const Menu* sub = menu.GetSubMenu(i)) {
      QMenu* child = qmenu->addMenu(text);
      child->setEnabled(!(state & kEnableFlags));
      Fill(child, *sub);
      continue;
    }
    QAction* action = qmenu->addAction(text);
    // The id travels in the action's data, where TrackPopupMenu reads it back after exec.
    action->setData(QVariant::fromValue<uint>(menu.GetMenuItemID(i)));
    action->setEnabled(!(state & kEnableFlags));
    if (state & MF_CHECKED) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (state & MF_DEFAULT) {
      QFont bold = action->font();
      bold.setBold(true);
      action->setFont(bold);
    }
  }
}

}  // namespace

// The choice is 0 when the menu is dismissed. With TPM_RETURNCMD the caller gets the id and
// nothing is posted; otherwise the result is TRUE whether or not something was chosen.
UINT Menu::TrackPopupMenu(UINT flags, int x, int y, Wnd* owner) const {
  UINT chosen = 0;
  if (Hook()) {
    chosen = Hook()(*this, flags, x, y);
  } else {
    QMenu qmenu;
    Fill(&qmenu, *this);
    if (Decorator()) Decorator()(&qmenu, *this);
    if (QAction* action = qmenu.exec(QPoint(x, y))) chosen = action->data().toUInt();
  }
  if (flags & TPM_RETURNCMD) return chosen;
  // Posted, not sent, so the owner handles the command later from its queue instead of inside this
  // call.
  if (chosen != 0 && owner) owner->PostMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(chosen), 0), 0);
  return TRUE;
}

void SetPopupMenuHook(PopupMenuHook hook) { Hook() = std::move(hook); }

void SetPopupMenuDecorator(PopupMenuDecorator decorator) { Decorator() = std::move(decorator); }

}  // namespace platform

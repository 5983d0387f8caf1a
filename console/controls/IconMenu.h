#pragma once
// CIconMenu: draws the main window's menus with the icons of its 16 x 16 image list: every item
// made owner-drawn gets a record (text, command id, flag) and is measured and painted here, with
// the icon that GetIconIndex gives its command. GUI thread.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QColor>
#include <QPointer>
#include <QSize>

#include "console/controls/ImageList.h"

class CSourceNode;
class QMenu;
class QObject;
class QPainter;
class QProxyStyle;
class QRect;

struct MenuItemRecord {
  std::string text;
  unsigned int commandId = 0;  // 0 for an item that opens a submenu
  unsigned char flag = 0;
  QPointer<QAction> action;    // the item it belongs to
};

// Item state bits for DrawItem.
enum MenuItemState { kItemSelected = 1, kItemGrayed = 2, kItemChecked = 4 };

class CIconMenu {
 public:
  // `imageList` and `candidates` (the chooser candidates of the main window, entries 40000 and
  // up) belong to the owner and must outlive the menu painter; either may be null.
  CIconMenu(const ImageList* imageList, const std::vector<CSourceNode*>* candidates);
  ~CIconMenu();
  CIconMenu(const CIconMenu&) = delete;
  CIconMenu& operator=(const CIconMenu&) = delete;

  // Makes every item of the menu (and of its submenus, with flag 0) that is not a separator and
  // not owner-drawn yet owner-drawn with a new record, and paints the menu from now on.
  void MakeOwnerDrawn(QMenu* menu, unsigned char flag);
  // Draws every menu that platform::Menu::TrackPopupMenu shows from now on (their records,
  // flagged 1, go with the shown menu). The painter must then live until the program ends or
  // SetPopupMenuDecorator(nullptr) is called.
  void Install();
  // The chooser candidates whose pictures entries 40000 and up show; null for none.
  void SetCandidates(const std::vector<CSourceNode*>* candidates) { m_candidates = candidates; }
  // Frees the records with a non-zero flag (those made for a passing popup).
  void FreeFlaggedRecords();
  std::size_t RecordCount() const { return m_records.size(); }

  // The size of an item: text width + 28 (+ 20 for a submenu item) by max(text height, 16) + 4,
  // in the menu font. A null record measures as empty text.
  QSize MeasureItem(const MenuItemRecord* record) const;
  // Paints one item into rect (state: MenuItemState bits).
  void DrawItem(QPainter* painter, const QRect& rect, const MenuItemRecord* record, int state) const;
  // The image index of a command's icon; 0 for none.
  int GetIconIndex(unsigned int commandId) const;
  // Reads the six colours from the application palette (also done at construction).
  void RefreshColours();

  // The painter must outlive the menus it draws (their style is the painter's).
  // The record of an owner-drawn item of a menu made owner-drawn here; null otherwise.
  static const MenuItemRecord* RecordOf(const QAction* action);

 private:
  const ImageList* m_imageList;
  const std::vector<CSourceNode*>* m_candidates;
  std::list<std::unique_ptr<MenuItemRecord>> m_records;
  std::unique_ptr<QProxyStyle> m_style;
  std::unique_ptr<QObject> m_context;  // owns the connections that drop the records of destroyed items
  QColor m_text, m_disabledText, m_emboss, m_selectedText, m_background, m_selectedBackground;
};

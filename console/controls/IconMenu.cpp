/*
 * Lets one CIconMenu measure and paint the items of ordinary Qt menus. MakeOwnerDrawn hangs a
 * record on each action as a pointer property and gives the menu a proxy style; when Qt asks that
 * style for an item's size or picture, it finds the action, takes its record and calls MeasureItem
 * or DrawItem. Items without a record, and separators, fall through to the base style. The
 * property is a bare pointer into m_records, so a record and its action's property have to go
 * together.
 */
#include "console/controls/IconMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include "platform/ui/Menu.h"
#include "sourcetree/SourceNode.h"

namespace {

constexpr char kRecordProperty[] = "tamrelMenuRecord";

QFont MenuFont() { return QApplication::font("QMenu"); }

// Shared by MeasureItem and DrawItem: measuring with other flags than those used for drawing would
// give widths that do not fit the text.
constexpr int kTextFlags = Qt::AlignVCenter | Qt::AlignLeft | Qt::TextShowMnemonic | Qt::TextExpandTabs;

// Qt's menus ask their style for item sizes and pictures: this one answers from the painter.
class IconMenuStyle : public QProxyStyle {
 public:
  explicit IconMenuStyle(const CIconMenu* painter) : m_painter(painter) {}

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (type == CT_MenuItem) {
      const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      if (item && item->menuItemType != QStyleOptionMenuItem::Separator) {
        const MenuItemRecord* record = RecordFor(widget, item, false);
        // The record's size replaces Qt's own proposal entirely, so Qt's columns for ticks and
        // shortcuts play no part.
        if (record) return m_painter->MeasureItem(record);
      }
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_MenuItem) {
      const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      const MenuItemRecord* record = item ? RecordFor(widget, item, true) : nullptr;
      // A null item also gives a null record, so testing the record first protects the access to
      // the item's type.
      if (record && item->menuItemType != QStyleOptionMenuItem::Separator) {
        int state = 0;
        if (item->state & State_Selected) state |= kItemSelected;
        if (!(item->state & State_Enabled)) state |= kItemGrayed;
        if (item->checked) state |= kItemChecked;
        m_painter->DrawItem(painter, item->rect, record, state);
        return;
      }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

 private:
  // The record of the item an option describes (Qt's options name no action): while painting,
  // the action at the option's place; while the menu measures itself (its geometry is being
  // made, so asking for it would recurse) the action with the option's text, since equal texts
  // measure alike.
  static const MenuItemRecord* RecordFor(const QWidget* widget, const QStyleOptionMenuItem* item, bool laidOut) {
    // A widget that is not a QMenu, or none at all, yields no record and leaves the drawing to the
    // base style.
    const auto* menu = qobject_cast<const QMenu*>(widget);
    if (!menu) return nullptr;
    const QList<QAction*> actions = menu->actions();
    if (laidOut) {
      for (QAction* action : actions)
        if (!action->isSeparator() && menu->actionGeometry(action) == item->rect) return CIconMenu::RecordOf(action);
    }
    for (QAction* action : actions) {
      if (action->isSeparator()) continue;
      QString text = action->text();
      // Qt may append the shortcut after a tab, so the parts before the tab are compared as well:
      // "Open" matches "Open\tCtrl+O". The first match in menu order wins.
      if (text == item->text || text.section('\t', 0, 0) == item->text.section('\t', 0, 0))
        return CIconMenu::RecordOf(action);
    }
    return nullptr;
  }

  const CIconMenu* m_painter;
};

}  // namespace

CIconMenu::CIconMenu(const ImageList* imageList, const std::vector<CSourceNode*>* candidates)
    : m_imageList(imageList),
      m_candidates(candidates),
      m_style(std::make_unique<IconMenuStyle>(this)),
      m_context(std::make_unique<QObject>()) {
  RefreshColours();
}

CIconMenu::~CIconMenu() {
  // Disconnects the record bookkeeping before the records go.
  m_context.reset();
}

// An action without the property gives an invalid QVariant, whose pointer value is null, so
// foreign actions can be asked too.
const MenuItemRecord* CIconMenu::RecordOf(const QAction* action) {
  if (!action) return nullptr;
  return static_cast<const MenuItemRecord*>(action->property(kRecordProperty).value<void*>());
}

void CIconMenu::Install() {
  // Flag 1 reaches only the popup's own items. Those of its submenus get 0, so FreeFlaggedRecords
  // passes them over and they go when their actions are destroyed.
  platform::SetPopupMenuDecorator([this](QMenu* shown, const platform::Menu&) { MakeOwnerDrawn(shown, 1); });
}

// May be called again on the same menu to pick up new items. An item that has a record is skipped
// together with its submenu, so items added to that submenu later need a call on the submenu
// itself. The text is copied here, and later changes to the action do not reach the record.
void CIconMenu::MakeOwnerDrawn(QMenu* menu, unsigned char flag) {
  if (!menu) return;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || RecordOf(action)) continue;
    auto record = std::make_unique<MenuItemRecord>();
    record->text = action->text().toStdString();
    // MeasureItem and DrawItem take 0 as the mark of a submenu, so a plain command needs a
    // non-zero number in its action's data.
    record->commandId = action->menu() ? 0 : action->data().toUInt();
    record->flag = flag;
    record->action = action;
    action->setProperty(kRecordProperty, QVariant::fromValue<void*>(record.get()));
    // A record lives as long as its item: a menu shown once and gone leaves nothing behind.
    MenuItemRecord* raw = record.get();
    QObject::connect(action, &QObject::destroyed, m_context.get(), [this, raw] {
      m_records.remove_if([raw](const std::unique_ptr<MenuItemRecord>& r) { return r.get() == raw; });
    });
    // Moving the unique_ptr into the list leaves the record at its address, so the pointer stored
    // in the property stays valid.
    m_records.push_back(std::move(record));
    if (QMenu* sub = action->menu()) MakeOwnerDrawn(sub, 0);
  }
  // QWidget::setStyle does not take ownership; the style still belongs to this object.
  menu->setStyle(m_style.get());
}

void CIconMenu::FreeFlaggedRecords() {
  // The items stay in their menu: they forget the record, so a later MakeOwnerDrawn makes a new one.
  m_records.remove_if([](const std::unique_ptr<MenuItemRecord>& r) {
    if (r->flag == 0) return false;
    // The property is cleared before the record is freed, or RecordOf would return a dangling
    // pointer. The QPointer is null if the action has already gone.
    if (r->action) r->action->setProperty(kRecordProperty, QVariant());
    return true;
  });
}

// The 28 pixels are the 25 left of the text and the 3 right of it in DrawItem. Text 60 wide and 15
// high gives 88 by 20, or 108 by 20 for a submenu, whose extra 20 leave room for the arrow.
QSize CIconMenu::MeasureItem(const MenuItemRecord* record) const {
  const QFontMetrics metrics(MenuFont());
  const QString text = record ? QString::fromStdString(record->text) : QString();
  // The text's width as DrawItem draws it (its mnemonic shown): a pixel less than that clips the
  // last letter off, as "Preview Tamre" of "Preview Tamrel".
  int width = std::max(metrics.horizontalAdvance(QString(text).remove('&')),
                       metrics.boundingRect(QRect(), kTextFlags, text).width()) +
              28;
  if (record && record->commandId == 0) width += 20;
  return QSize(width, std::max(metrics.height(), 16) + 4);
}

void CIconMenu::DrawItem(QPainter* painter, const QRect& rect, const MenuItemRecord* record, int state) const {
  painter->save();
  painter->fillRect(rect, state & kItemSelected ? m_selectedBackground : m_background);
  QPoint icon(rect.left() + 3, rect.top() + 2);
  // Centres the 16 pixel picture in taller items: a height of 26 adds 3 to the margin of 2,
  // leaving 5 pixels above and below.
  if (rect.height() > 20) icon.ry() += (rect.height() - 20) / 2;
  const int index = record ? GetIconIndex(record->commandId) : 0;
  if (index != 0 && m_imageList && !m_imageList->IsEmpty()) {
    painter->drawPixmap(icon, m_imageList->Pixmap(index));
  } else if (state & kItemChecked) {
    QPen pen(state & kItemSelected ? m_selectedText : m_text, 2);
    painter->setPen(pen);
    painter->drawPolyline(QPolygon({icon + QPoint(3, 8), icon + QPoint(6, 11), icon + QPoint(12, 4)}));
  }
  const QRect box(rect.left() + 25, rect.top() + 2, rect.width() - 25 - 3, rect.height() - 4);
  const QString text = record ? QString::fromStdString(record->text) : QString();
  const int flags = kTextFlags;
  painter->setFont(MenuFont());
  if (state & kItemGrayed) {
    painter->setPen(m_emboss);
    // The light copy, one pixel right and down, must come first so that the darker text lies over
    // it and looks engraved.
    painter->drawText(box.translated(1, 1), flags, text);
    painter->setPen(m_disabledText);
  } else {
    painter->setPen(state & kItemSelected ? m_selectedText : m_text);
  }
  painter->drawText(box, flags, text);
  if (record && record->commandId == 0) {
    // The submenu arrow, which the system draws beside an owner-drawn item.
    const int cx = rect.right() - 8, cy = rect.center().y();
    painter->setPen(Qt::NoPen);
    painter->setBrush(state & kItemGrayed ? m_disabledText : state & kItemSelected ? m_selectedText : m_text);
    painter->drawPolygon(QPolygon({QPoint(cx - 2, cy - 4), QPoint(cx + 2, cy), QPoint(cx - 2, cy + 4)}));
  }
  painter->restore();
}

// Ids from 40000 up index the candidates, so 40003 shows the state of the fourth one, read afresh
// at each call. An index past the end or a null entry gives 0, which DrawItem takes as no icon, so
// image 0 of the list is never drawn.
int CIconMenu::GetIconIndex(unsigned int id) const {
  if (id == 0) return 0;
  if (id >= 40000) {
    const std::size_t index = id - 40000;
    if (!m_candidates || index >= m_candidates->size()) return 0;
    const CSourceNode* node = (*m_candidates)[index];
    return node ? NodeImageIndex(node->Type(), node->m_state) : 0;
  }
  switch (id) {
    case 32772: return 7;
    case 32779: return 6;
    case 32780: return 10;
    case 32781: return 11;
    case 32794: case 32795: case 32796: case 32797: case 32857: return 9;
    case 32829: return 45;
    case 32830: case 32851: return 44;
    case 32841: return 46;
    case 32842: return 4;
    case 32843: return 8;
    case 32854: return 47;
    case 32855: return 48;
    default: return 0;
  }
}

// The colours are copies, so a palette change shows in the menus only after another call.
void CIconMenu::RefreshColours() {
  const QPalette palette = QApplication::palette("QMenu");
  m_text = palette.color(QPalette::Active, QPalette::ButtonText);
  m_disabledText = palette.color(QPalette::Active, QPalette::Dark);
  m_emboss = palette.color(QPalette::Active, QPalette::Light);
  m_selectedText = palette.color(QPalette::Active, QPalette::HighlightedText);
  m_background = palette.color(QPalette::Active, QPalette::Window);
  m_selectedBackground = palette.color(QPalette::Active, QPalette::Highlight);
}

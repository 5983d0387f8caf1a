/*
 * Draws, measures and orders the rows of owner-drawn lists, and keeps combo boxes from growing
 * with their texts. A view asks COwnerDrawnDelegate for each row; the delegate gets the content
 * from its callback and passes it to the shared drawing function. Row height depends on the menu
 * font, not on the content. The combo box's closed label is not a row, so a separate proxy style
 * shortens it.
 */
#include "publishing/dialogs/OwnerDrawnRow.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleOptionComboBox>

namespace {

constexpr int kIconSize = 16;
constexpr int kIconStep = 19;

QFont MenuFont() { return QApplication::font("QMenu"); }

// The application's style, with a combo box's label shortened to its edit field.
class CElidingComboStyle : public QProxyStyle {
 public:
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (element != CE_ComboBoxLabel || !box || box->editable) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    // Works on a copy because the option is const. A 100 pixel edit field leaves 98 for the text,
    // or 78 beside a 16 pixel icon; the room is held at 0 when the icon needs more than there is.
    QStyleOptionComboBox shortened(*box);
    int room = subControlRect(CC_ComboBox, box, SC_ComboBoxEditField, widget).width() - 2;
    if (!box->currentIcon.isNull()) room -= box->iconSize.width() + 4;
    shortened.currentText = box->fontMetrics.elidedText(box->currentText, Qt::ElideRight, std::max(room, 0));
    QProxyStyle::drawControl(element, &shortened, painter, widget);
  }
};

}  // namespace

void ElideComboText(QComboBox* combo) {
  if (!combo) return;
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(1);
  auto* style = new CElidingComboStyle;
  // QWidget::setStyle does not take ownership, so the combo box is made the parent and the style
  // is deleted with it.
  style->setParent(combo);
  combo->setStyle(style);
}

// A 15 pixel "M" gives 20, since the icon is taller; a 22 pixel one gives 26.
int OwnerDrawnRowHeight(const QFont& menuFont) {
  const int text = QFontMetrics(menuFont).boundingRect(QStringLiteral("M")).height();
  return std::max(text, kIconSize) + 4;
}

void DrawOwnerDrawnRow(QPainter& painter, const QRect& rect, bool selected, const QPalette& colours,
                       const OwnerDrawnRow& row) {
  painter.save();
  painter.fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));
  QRect icon(rect.left() + 3, rect.top() + 2, kIconSize, kIconSize);
  // A row of 26 moves the icons down by 3, to 5 pixels below its top.
  if (rect.height() > 20) icon.translate(0, (rect.height() - 20) / 2);
  for (const QIcon& image : row.icons) {
    if (!image.isNull()) image.paint(&painter, icon);
    // The step is taken for a null icon too, so later icons keep their places. A second icon
    // starts at 22, the default textLeft, so a row with two needs a larger offset.
    icon.translate(kIconStep, 0);
  }
  // For a row 200 wide from 0 with textLeft 22, right() is 199 and the text gets 174 pixels. A row
  // too narrow gives zero or less, and no text is drawn.
  const QRect text(rect.left() + row.textLeft, rect.top() + 2, rect.right() - 3 - (rect.left() + row.textLeft),
                   rect.height() - 2);
  if (text.width() > 0 && !row.text.isEmpty()) {
    painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.setClipRect(text);
    const QString shown = painter.fontMetrics().elidedText(row.text, Qt::ElideRight, text.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown);
  }
  // Brings back the caller's pen and clip; otherwise this row's clip would cut off whatever is
  // painted next.
  painter.restore();
}

// A negative result puts the first entry ahead. The second entry is tested first, so two entries
// being inserted give -1, as do two empty titles of one kind. Kind outranks title: kind 0 "Zoo"
// comes before kind 1 "Attic".
int CompareOwnerDrawnKeys(const OwnerDrawnKey* first, const OwnerDrawnKey* second) {
  if (!second || second->index == -1) return -1;
  if (!first || first->index == -1) return 1;
  if (first->kind != second->kind) return first->kind < second->kind ? -1 : 1;
  if (second->title.isEmpty()) return -1;
  if (first->title.isEmpty()) return 1;
  const int order = QString::localeAwareCompare(first->title.toCaseFolded(), second->title.toCaseFolded());
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

COwnerDrawnDelegate::COwnerDrawnDelegate(RowOf rowOf, QObject* parent)
    : QStyledItemDelegate(parent), m_rowOf(std::move(rowOf)) {}

void COwnerDrawnDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  // The callback is asked on every paint, so changed content appears at the next repaint without
  // being stored here.
  DrawOwnerDrawnRow(*painter, option.rect, option.state & QStyle::State_Selected, option.palette,
                    m_rowOf(index.row()));
}

QSize COwnerDrawnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The height comes from the menu font rather than the view's own, so all rows are equally high;
  // only the width is left to the base class.
  return {QStyledItemDelegate::sizeHint(option, index).width(), OwnerDrawnRowHeight(MenuFont())};
}

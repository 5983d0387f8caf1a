#include "publishing/dialogs/OwnerDrawnRow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPalette>

namespace {

constexpr int kIconSize = 16;
constexpr int kIconStep = 19;

QFont MenuFont() { return QApplication::font("QMenu"); }

}  // namespace

int OwnerDrawnRowHeight(const QFont& menuFont) {
  const int text = QFontMetrics(menuFont).boundingRect(QStringLiteral("M")).height();
  return std::max(text, kIconSize) + 4;
}

void DrawOwnerDrawnRow(QPainter& painter, const QRect& rect, bool selected, const QPalette& colours,
                       const OwnerDrawnRow& row) {
  painter.save();
  painter.fillRect(rect, colours.color(selected ? QPalette::Highlight : QPalette::Base));
  QRect icon(rect.left() + 3, rect.top() + 2, kIconSize, kIconSize);
  if (rect.height() > 20) icon.translate(0, (rect.height() - 20) / 2);
  for (const QIcon& image : row.icons) {
    if (!image.isNull()) image.paint(&painter, icon);
    icon.translate(kIconStep, 0);
  }
  const QRect text(rect.left() + row.textLeft, rect.top() + 2, rect.right() - 3 - (rect.left() + row.textLeft),
                   rect.height() - 2);
  if (text.width() > 0 && !row.text.isEmpty()) {
    painter.setPen(colours.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter.setClipRect(text);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, row.text);
  }
  painter.restore();
}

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
  DrawOwnerDrawnRow(*painter, option.rect, option.state & QStyle::State_Selected, option.palette,
                    m_rowOf(index.row()));
}

QSize COwnerDrawnDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), OwnerDrawnRowHeight(MenuFont())};
}

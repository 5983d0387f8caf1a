#pragma once
// The rows of the owner-drawn source and clip lists: a highlight or window background, up to two
// 16 x 16 tree images at (left + 3, top + 2) and 19 pixels further right (centred down when the
// row is taller than 20), then the text from a given left offset, clipped 3 pixels before the
// right edge, a text too long for its place shortened with an ellipsis. The row height is that of "M" in the menu font, at least 16, plus 4. Entries keep
// the order they were added in: an entry being inserted sorts after all others. GUI thread.

#include <functional>
#include <vector>

#include <QIcon>
#include <QString>
#include <QStyledItemDelegate>

class QComboBox;
class QFont;
class QPainter;
class QPalette;

// max(height of "M" in the font, 16) + 4.
int OwnerDrawnRowHeight(const QFont& menuFont);

struct OwnerDrawnRow {
  std::vector<QIcon> icons;  // a null icon leaves its place empty
  int textLeft = 22;
  QString text;
};

void DrawOwnerDrawnRow(QPainter& painter, const QRect& rect, bool selected, const QPalette& colours,
                       const OwnerDrawnRow& row);

// The order of two entries: -1, 0 or 1. An index of -1 is an entry being inserted; a missing
// entry (null) counts as one. Then the smaller kind first; an empty title before a named one;
// else the locale's collation of the titles without regard to case.
struct OwnerDrawnKey {
  int index = -1;
  int kind = 0;
  QString title;
};
int CompareOwnerDrawnKeys(const OwnerDrawnKey* first, const OwnerDrawnKey* second);

// The combo box keeps its width whatever its entries' texts, and shows the chosen entry's text
// shortened with an ellipsis when it does not fit.
void ElideComboText(QComboBox* combo);

// Paints the rows of a list or combo box view through DrawOwnerDrawnRow.
class COwnerDrawnDelegate : public QStyledItemDelegate {
 public:
  using RowOf = std::function<OwnerDrawnRow(int index)>;
  COwnerDrawnDelegate(RowOf rowOf, QObject* parent);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  RowOf m_rowOf;
};

/*
 * Fits a column to what its cells show. Scan walks the rows, and the expanded branches of a tree,
 * and keeps in one shared TWidest the cell with the widest text; WidenColumnToContents then has
 * the view size that cell, weighs it against the title's width and resizes upwards.
 */
#include "ColumnFit.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeView>

namespace {

struct TWidest
{
    QModelIndex index;
    // Below zero, so that even a text measured 0 wide is taken; if no cell has text, the index
    // stays invalid.
    int width = -1;
};

void Scan(const QAbstractItemView &view, const QModelIndex &parent, int column, TWidest &widest)
{
    const QAbstractItemModel &model = *view.model();
    const auto *tree = qobject_cast<const QTreeView *>(&view);
    const QFontMetrics plain(view.font());
    for (int row = 0, rows = model.rowCount(parent); row < rows; ++row) {
        const QModelIndex index = model.index(row, column, parent);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            // A bold cell ("Fail") is measured in its own font.
            const QVariant font = index.data(Qt::FontRole);
            const int width = font.isValid() ? QFontMetrics(font.value<QFont>()).horizontalAdvance(text)
                                             : plain.horizontalAdvance(text);
            if (width > widest.width)
                widest = {index, width};
        }
        // A tree hangs children and expansion on column 0, whichever column is measured.
        const QModelIndex first = model.index(row, 0, parent);
        if (tree && model.hasChildren(first) && tree->isExpanded(first))
            Scan(view, first, column, widest);
    }
}

} // namespace

void WidenColumnToContents(QAbstractItemView &view, QHeaderView &header, int column)
{
    if (!view.model() || header.isSectionHidden(column))
        return;
    TWidest widest;
    Scan(view, view.rootIndex(), column, widest);
    int width = header.sectionSizeHint(column);
    if (widest.index.isValid()) {
        // The view's own measure of that cell: the delegate's size with the
        // grid line or the tree's spacing the view adds.
        const auto *tree = qobject_cast<const QTreeView *>(&view);
        width = std::max(width, view.sizeHintForIndex(widest.index).width() + (tree ? 0 : 1));
    }
    // A table cell hinted at 80 under a title of 60 gives 81: a section of 70 grows to 81, one of
    // 100 stays.
    if (width > header.sectionSize(column))
        header.resizeSection(column, width);
}

#pragma once
// Columns as wide as their cells without asking the view to size every
// cell: each row's text is measured (cheap), and only the widest cell's
// size is asked of the view (its delegate, margins, icon and font), so a
// closure of 288 positions costs as little as one of 12.
class QAbstractItemView;
class QHeaderView;

// Widens the column to its widest cell and its title; never narrows it (a
// width the user set stays where it is wide enough). Rows under expanded
// rows of a tree count too.
void WidenColumnToContents(QAbstractItemView &view, QHeaderView &header, int column);

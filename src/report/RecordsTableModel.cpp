/*
 * Shows a record source as a Qt table, fetching rows in pages only when a cell is asked for and
 * keeping the pages until something changes. A new filter, sort order or source, or a change in
 * the source, drops the pages and resets the model, followed by Refreshed. Job and position are
 * two extra columns looked up in a separate placements snapshot, so they can be renewed without
 * fetching rows again.
 */
#include "RecordsTableModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace {

// Failing rows stand out by a tint, and their Result cell says "Fail" in
// bold dark red: the word, not the colour alone, carries it.
const QColor kFailRow = QColor::fromRgb(kFailRowRgb);
const QColor kFailText = QColor::fromRgb(kFailTextRgb);

} // namespace

TRecordsTableModel::TRecordsTableModel(TRecordSource *source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{
    watch(source);
    // Counted without a model reset, as no view can be attached yet. The source must not be null
    // here, though SetSource accepts null later.
    m_count = m_source->RowCount(m_filter);
}

void TRecordsTableModel::watch(TRecordSource *source)
{
    connect(source, &TRecordSource::Changed, this, [this] { refresh(true); });
    connect(source, &TRecordSource::Answered, this, [this] { answered(); });
}

void TRecordsTableModel::answered()
{
    // The rows are the same rows; what was asked for is known now.
    if (!m_source)
        return;
    // A different number of rows needs a full reset, since dataChanged can only announce new
    // contents for existing rows.
    if (m_source->RowCount(m_filter) != m_count) {
        refresh(true);
        return;
    }
    // The pages may hold the blank answers given earlier, and must go before the signal because a
    // view may read cells while handling it.
    m_pages.clear();
    if (m_count > 0)
        emit dataChanged(index(0, 0), index(m_count - 1, ColumnCount - 1));
}

void TRecordsTableModel::SetPlacements(TRecordPlacementsPtr placements)
{
    m_placements = std::move(placements);
    // Without rows there is no valid last index to name.
    if (m_count > 0)
        emit dataChanged(index(0, JobColumn), index(m_count - 1, PositionColumn));
}

void TRecordsTableModel::SetSource(TRecordSource *source)
{
    if (source == m_source)
        return;
    // Otherwise the old source's changes would go on resetting this model.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source)
        watch(source);
    // With a null source this empties the table.
    refresh(true);
}

void TRecordsTableModel::SetFilter(const TReportFilter &filter)
{
    // A reset costs the view its selection, so an equal filter does nothing.
    if (filter == m_filter)
        return;
    m_filter = filter;
    refresh(false);
}

void TRecordsTableModel::sort(int column, Qt::SortOrder order)
{
    // The source sorts by report columns only; Job, Position and Qt's own -1 for no column all
    // become -1.
    const TReportSort sort{column >= 0 && column < ReportColumn::Count ? column : -1, order};
    if (sort == m_sort)
        return;
    m_sort = sort;
    refresh(false);
}

void TRecordsTableModel::refresh(bool sourceChanged)
{
    // Pages and count change together inside the reset, and Refreshed comes after it, so listeners
    // already see the new rows.
    beginResetModel();
    m_pages.clear();
    m_count = m_source ? m_source->RowCount(m_filter) : 0;
    endResetModel();
    emit Refreshed(sourceChanged);
}

TReportRow TRecordsTableModel::RowAt(int row) const
{
    if (!m_source || row < 0 || row >= m_count)
        return {};
    // With pages of 100 rows, for example, row 250 would be entry 50 of page 2, fetched from
    // position 200.
    const int page = row / kPageRows;
    auto it = m_pages.constFind(page);
    if (it == m_pages.cend()) {
        // The view asks for the rows on screen and a little around them;
        // a few pages cover any scroll position.
        if (m_pages.size() >= 16)
            m_pages.clear();
        it = m_pages.insert(page, m_source->Rows(m_filter, m_sort, page * kPageRows, kPageRows));
    }
    const int inPage = row % kPageRows;
    // A source that doesn't know its answer yet may return a short or empty page; the rows lacking
    // in it show blank until answered() clears the pages.
    return inPage < it->size() ? it->at(inPage) : TReportRow();
}

int TRecordsTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int TRecordsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TRecordsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int column = index.column();
    // Job and Position are not part of the row itself: they are looked up by its key, and stay
    // blank until placements are set. The failing tint is repeated here so it runs across the
    // whole row.
    if (column >= ReportColumn::Count) {
        if (role != Qt::DisplayRole && role != Qt::BackgroundRole)
            return {};
        const TReportRow row = RowAt(index.row());
        if (role == Qt::BackgroundRole)
            return row.Result() == SpliceResult::Fail ? QVariant(QBrush(kFailRow)) : QVariant();
        if (!m_placements)
            return {};
        return column == JobColumn ? m_placements->JobText(row.KeyView()) : m_placements->PositionText(row.KeyView());
    }
    switch (role) {
    case Qt::DisplayRole:
        return RowAt(index.row()).ShortText(column);
    case Qt::ToolTipRole: {
        const TReportRow row = RowAt(index.row());
        // The Result cell explains its verdict even when the row has a note; in the other columns
        // the note comes first.
        if (column == ReportColumn::Result)
            return row.ResultReason();
        if (row.HasNote())
            return row.Note();
        const QString text = row.Text(column);
        // The full text is offered only where the cell shows a shortened one, and is cut at 2,000
        // characters.
        return text.size() > row.ShortText(column).size() ? text.left(2000) : QVariant();
    }
    case Qt::TextAlignmentRole: {
        // Decided by the cell's content, so a parameter that doesn't parse as a number stays on
        // the left.
        const bool number = ReportColumn::IsParam(column) && ParseReportNumber(RowAt(index.row()).CellView(column));
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    case Qt::BackgroundRole:
        if (RowAt(index.row()).Result() == SpliceResult::Fail)
            return QBrush(kFailRow);
        return {};
    case Qt::ForegroundRole:
        if (column == ReportColumn::Result && RowAt(index.row()).Result() == SpliceResult::Fail)
            return QBrush(kFailText);
        return {};
    case Qt::FontRole:
        if (column == ReportColumn::Result && RowAt(index.row()).Result() == SpliceResult::Fail) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

QVariant TRecordsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return section == JobColumn        ? QStringLiteral("Job")
               : section == PositionColumn ? QStringLiteral("Position")
                                           : ColumnTitle(section);
    // IsParam is tested first because it keeps the index into CdtParams within the parameters.
    if (role == Qt::ToolTipRole && ReportColumn::IsParam(section)
        && CdtParams[section - ReportColumn::FirstParam].hidden)
        return QStringLiteral("Not shown in the main window");
    return {};
}

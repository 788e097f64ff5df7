#pragma once
// The records table's rows: whatever a record source holds, through a filter
// and in the order a header click chose. Rows are fetched a page at a time
// when the view asks for them, so a source of a million rows costs no more
// than the rows on screen.
#include "RecordSource.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>

class TRecordsTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TRecordsTableModel(TRecordSource *source, QObject *parent = nullptr);

    // After the records' own columns (ReportColumn), the job and the
    // position each row's record is placed at: shown here, not exported,
    // and not sorted by (a click keeps the list's order).
    static constexpr int JobColumn = ReportColumn::Count;
    static constexpr int PositionColumn = ReportColumn::Count + 1;
    static constexpr int ColumnCount = ReportColumn::Count + 2;

    TRecordSource *Source() const { return m_source; }
    // Where the archive's jobs hold records (null: not known, the columns
    // stay empty).
    void SetPlacements(TRecordPlacementsPtr placements);
    const TRecordPlacementsPtr &Placements() const { return m_placements; }
    // Shows another source's rows, with the same filter and order.
    void SetSource(TRecordSource *source);
    const TReportFilter &Filter() const { return m_filter; }
    const TReportSort &Sort() const { return m_sort; }
    void SetFilter(const TReportFilter &filter);
    // The row shown at a position.
    TReportRow RowAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // A column of ReportColumn, or -1 for the record list's order.
    void sort(int column, Qt::SortOrder order) override;

signals:
    // The rows shown changed: the source's rows (sourceChanged), or the
    // filter or the order.
    void Refreshed(bool sourceChanged);

private:
    void watch(TRecordSource *source);
    void refresh(bool sourceChanged);
    void answered();

    static constexpr int kPageRows = 256;
    QPointer<TRecordSource> m_source;
    TReportFilter m_filter;
    TReportSort m_sort;
    int m_count = 0;
    TRecordPlacementsPtr m_placements;
    mutable QHash<int, QList<TReportRow>> m_pages;
};

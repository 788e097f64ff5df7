#pragma once
// A set of splice records as the records table, its summary and histogram,
// and every export read them, without knowing where the records are kept: a
// folder of record files (TFolderRecordSource) now, a database later.
//
// What an implementer provides, for any filter (which rows) and sort (in
// which order), following MatchesFilter and SortKeyOf/CompareSortKeys
// (ReportQuery.h) so that every source shows the same rows in the same order:
//  - RowCount(filter): how many rows match;
//  - Rows(filter, sort, first, count): the matching rows in that order, from
//    position `first`, at most `count` of them. The order is total (ties go
//    by the row's key), so consecutive pages neither overlap nor skip;
//  - Summary(filter): TReportSummary over every matching row;
//  - HistogramCounts(filter, bins): how many matching rows' EstimationLoss
//    falls in each bin (THistogramBins::BinOf);
//  - Title(): what the rows are, for a report's title ("Folder /home/x/Rec");
//  - Changed(), emitted after rows were added, removed or changed: whatever
//    a caller holds is stale and is asked for again;
//  - a source that answers from another thread (the archive) answers what
//    it does not know yet with nothing, and emits Answered() once answers
//    came: the caller asks again, now getting them;
//  - while the rows are still being gathered, Busy() says how far it is in a
//    few words ("Reading 500 of 10,000 files") and BusyChanged() follows
//    every change of it; an empty text means ready.
// All calls come from the thread the source lives on. Errors are EAppError.
#include "ReportQuery.h"
#include "ReportSummary.h"

#include <QList>
#include <QObject>

#include <functional>

class TRecordSource : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString Title() const = 0;
    virtual int RowCount(const TReportFilter &filter) = 0;
    virtual QList<TReportRow> Rows(const TReportFilter &filter, const TReportSort &sort, int first, int count) = 0;
    virtual TReportSummary Summary(const TReportFilter &filter) = 0;
    virtual QVector<int> HistogramCounts(const TReportFilter &filter, const THistogramBins &bins) = 0;
    virtual QString Busy() const { return {}; }

signals:
    void Changed();
    void Answered();
    void BusyChanged();
};

// Calls visit for every matching row in order, a page at a time, so an
// export of a million archived rows never holds them all.
void ForEachRow(TRecordSource &source, const TReportFilter &filter, const TReportSort &sort,
                const std::function<void(const TReportRow &row)> &visit);

// The histogram of the matching rows: bins from their summary, the most
// common loss threshold marked.
THistogram HistogramOf(TRecordSource &source, const TReportFilter &filter, const TReportSummary &summary);

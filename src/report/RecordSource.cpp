/*
 * Walks a source's matching rows page by page, and puts a histogram together from a summary and
 * the source's counts.
 */
#include "RecordSource.h"

void ForEachRow(TRecordSource &source, const TReportFilter &filter, const TReportSort &sort,
                const std::function<void(const TReportRow &row)> &visit)
{
    constexpr int kPage = 1000;
    for (int first = 0;; first += kPage) {
        const QList<TReportRow> rows = source.Rows(filter, sort, first, kPage);
        for (const TReportRow &row : rows)
            visit(row);
        // A short page is the last: 2,500 rows end at the third page, 2,000 after an empty third.
        if (rows.size() < kPage)
            break;
    }
}

THistogram HistogramOf(TRecordSource &source, const TReportFilter &filter, const TReportSummary &summary)
{
    THistogram histogram;
    histogram.bins = HistogramBinsFor(summary);
    histogram.counts = source.HistogramCounts(filter, histogram.bins);
    histogram.threshold = summary.lossThreshold;
    histogram.thresholdKinds = summary.lossThresholdKinds;
    return histogram;
}

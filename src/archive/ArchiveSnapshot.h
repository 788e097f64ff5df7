#pragma once
// The archive's records as one snapshot, for an export: its rows, their
// count, its summary and its histogram all come from one read transaction,
// so records stored while it is written are neither counted nor listed, nor
// listed twice. Reads on the thread that made it, and throws EAppError
// when the archive fails: an export fails as a whole rather than leaving
// out what it could not read.
#include "Archive.h"
#include "RecordSource.h"

#include <QIODevice>

#include <optional>

class TArchiveSnapshotSource : public TRecordSource
{
    Q_OBJECT
public:
    // Opens the archive and takes the snapshot; throws EAppError saying
    // what failed.
    explicit TArchiveSnapshotSource(const TArchiveSettings &settings, QObject *parent = nullptr);
    ~TArchiveSnapshotSource() override;

    QString Title() const override;
    int RowCount(const TReportFilter &filter) override;
    QList<TReportRow> Rows(const TReportFilter &filter, const TReportSort &sort, int first, int count) override;
    TReportSummary Summary(const TReportFilter &filter) override;
    QVector<int> HistogramCounts(const TReportFilter &filter, const THistogramBins &bins) override;

private:
    const TArchiveSummary &SummaryOf(const TReportFilter &filter);

    TArchiveSettings m_settings;
    TArchive m_archive;
    std::optional<TReportFilter> m_summaryFilter;
    TArchiveSummary m_summary;
};

// "Archive <file>" or "Archive "<database>" on <host>:<port>": what a
// report of the archive's records is of.
QString ArchiveTitle(const TArchiveSettings &settings);

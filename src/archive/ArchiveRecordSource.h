#pragma once
// The archive as a source of the records table and its exports: the same
// rows, columns, order, filter, summary and histogram as a folder holding the
// same record files, with the counting, sorting, filtering and summing done
// by the database, one page at a time.
//
// The table asks on its own thread, so a failing archive must not throw into
// its painting: a failure is kept, shown by Busy(), and answered with no
// rows until Refresh() tries again.
#include "Archive.h"
#include "RecordSource.h"

#include <QIODevice>

#include <memory>
#include <optional>

class TArchiveRecordSource : public TRecordSource
{
    Q_OBJECT
public:
    // Opens the archive; throws EAppError saying what failed.
    explicit TArchiveRecordSource(const TArchiveSettings &settings, QObject *parent = nullptr);
    ~TArchiveRecordSource() override;

    QString Title() const override;
    int RowCount(const TReportFilter &filter) override;
    QList<TReportRow> Rows(const TReportFilter &filter, const TReportSort &sort, int first, int count) override;
    TReportSummary Summary(const TReportFilter &filter) override;
    QVector<int> HistogramCounts(const TReportFilter &filter, const THistogramBins &bins) override;
    // The last failure, in plain words, until Refresh(); empty when all is well.
    QString Busy() const override;

    // Records were archived (or the archive may have changed otherwise):
    // forgets what it knew, reconnects after a failure, emits Changed.
    void Refresh();

    // For exports: a failure throws (so no half-written file is kept)
    // instead of being kept for Busy().
    void SetThrowOnFailure(bool on) { m_throwOnFailure = on; }

    // The note a conflicting row carries.
    static QString ConflictNote();

private:
    TArchive *Archive();
    void Fail(const EAppError &error);
    const TArchiveSummary *SummaryOf(const TReportFilter &filter);

    TArchiveSettings m_settings;
    std::unique_ptr<TArchive> m_archive;
    QString m_failure;
    bool m_throwOnFailure = false;
    // The last summary, which the histogram and the count reuse.
    std::optional<TReportFilter> m_summaryFilter;
    TArchiveSummary m_summary;
};

// While it lives, the source throws on a failure instead of keeping it, so
// an export from the records table fails as a whole rather than leaving out
// what a failing server did not give. A source that had failed tries the
// archive again first, and throws when it still cannot.
class TArchiveExportScope
{
public:
    explicit TArchiveExportScope(TArchiveRecordSource &source);
    ~TArchiveExportScope();
    TArchiveExportScope(const TArchiveExportScope &) = delete;
    TArchiveExportScope &operator=(const TArchiveExportScope &) = delete;

private:
    TArchiveRecordSource &m_source;
};

// For the command line: the archive's records that pass the filter, in the
// record list's order, exported as "csv", "xlsx" or "pdf".
void ExportArchive(const TArchiveSettings &settings, const QString &format, const TReportFilter &filter,
                   QIODevice &out);
void ExportArchiveToFile(const TArchiveSettings &settings, const QString &format, const TReportFilter &filter,
                         const QString &path);

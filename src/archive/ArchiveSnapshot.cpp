/*
 * Reads the archive for one export inside a transaction held from constructor to destructor. Row
 * count, summary and histogram come from one cached TArchiveSummary, while Rows asks the archive
 * for each page.
 */
#include "ArchiveSnapshot.h"

#include <limits>

QString ArchiveTitle(const TArchiveSettings &settings)
{
    if (settings.backend == ArchiveBackend::Sqlite)
        return QStringLiteral("Archive %1").arg(settings.LocalFile());
    return QStringLiteral("Archive \"%1\" on %2:%3")
        .arg(settings.database, settings.host.isEmpty() ? QStringLiteral("the local server") : settings.host)
        .arg(settings.port);
}

TArchiveSnapshotSource::TArchiveSnapshotSource(const TArchiveSettings &settings, QObject *parent)
    : TRecordSource(parent), m_settings(settings), m_archive(settings)
{
    m_archive.Connection().BeginSnapshot();
}

TArchiveSnapshotSource::~TArchiveSnapshotSource()
{
    // Ends the transaction while m_archive still exists, as members are destroyed after this body.
    m_archive.Connection().Rollback();
}

QString TArchiveSnapshotSource::Title() const
{
    return ArchiveTitle(m_settings);
}

const TArchiveSummary &TArchiveSnapshotSource::SummaryOf(const TReportFilter &filter)
{
    // The snapshot does not change, so a summary stays good until another filter is asked for. The
    // filter is stored last: if Summary throws, the old pair still match. A later call with
    // another filter overwrites what the returned reference shows.
    if (!m_summaryFilter || *m_summaryFilter != filter) {
        m_summary = m_archive.Summary(filter);
        m_summaryFilter = filter;
    }
    return m_summary;
}

int TArchiveSnapshotSource::RowCount(const TReportFilter &filter)
{
    // Capped before narrowing: 3,000,000,000 records give 2,147,483,647, not a negative count.
    return static_cast<int>(qMin<qint64>(SummaryOf(filter).count, std::numeric_limits<int>::max()));
}

QList<TReportRow> TArchiveSnapshotSource::Rows(const TReportFilter &filter, const TReportSort &sort, int first, int count)
{
    QList<TReportRow> rows;
    for (const TArchiveRow &row : m_archive.Page(filter, sort, first, count))
        rows.append(ReportRowOf(row));
    return rows;
}

TReportSummary TArchiveSnapshotSource::Summary(const TReportFilter &filter)
{
    return ReportSummaryOf(SummaryOf(filter));
}

QVector<int> TArchiveSnapshotSource::HistogramCounts(const TReportFilter &filter, const THistogramBins &bins)
{
    return HistogramCountsOf(SummaryOf(filter), bins);
}

#include "ArchiveRecordSource.h"

#include "ReportExporter.h"

#include <limits>

namespace {

TArchiveFilter ToArchive(const TReportFilter &filter)
{
    TArchiveFilter f;
    f.text = filter.text;
    f.from = filter.from;
    f.to = filter.to;
    f.fiberType = filter.fiberType;
    f.onlyFailing = filter.onlyFailing;
    return f;
}

// The table's columns map onto the archive's sort columns; the Note column
// has nothing to sort by there but conflicts, so it keeps the list's order.
TArchiveSort ToArchive(const TReportSort &sort)
{
    static_assert(ReportColumn::File == kArchiveColumnFile && ReportColumn::DateTime == kArchiveColumnDateTime,
                  "the archive numbers the list's two columns as the records table does");
    TArchiveSort s;
    if (sort.column == ReportColumn::File || sort.column == ReportColumn::DateTime)
        s.column = sort.column;
    else if (sort.column == ReportColumn::Result)
        s.column = kArchiveColumnResult;
    else if (ReportColumn::IsParam(sort.column))
        s.column = kArchiveColumnFirstParam + sort.column - ReportColumn::FirstParam;
    else
        s.column = kArchiveColumnListOrder;
    s.order = sort.order;
    return s;
}

int Clamped(qint64 value)
{
    return static_cast<int>(qMin<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

TArchiveRecordSource::TArchiveRecordSource(const TArchiveSettings &settings, QObject *parent)
    : TRecordSource(parent), m_settings(settings), m_archive(std::make_unique<TArchive>(settings))
{
}

TArchiveRecordSource::~TArchiveRecordSource() = default;

QString TArchiveRecordSource::ConflictNote()
{
    return QStringLiteral("Conflict: the archive also holds a record of this name and date-time with other contents");
}

QString TArchiveRecordSource::Title() const
{
    if (m_settings.backend == ArchiveBackend::Sqlite)
        return QStringLiteral("Archive %1").arg(m_settings.LocalFile());
    return QStringLiteral("Archive \"%1\" on %2:%3")
        .arg(m_settings.database, m_settings.host.isEmpty() ? QStringLiteral("the local server") : m_settings.host)
        .arg(m_settings.port);
}

QString TArchiveRecordSource::Busy() const
{
    return m_failure;
}

TArchive *TArchiveRecordSource::Archive()
{
    // After a failure nothing is tried until Refresh: the table asks for
    // page after page, and each would wait for a server that is not there.
    return m_failure.isEmpty() ? m_archive.get() : nullptr;
}

void TArchiveRecordSource::Fail(const EAppError &error)
{
    if (m_throwOnFailure)
        throw EAppError(error.message());
    m_archive.reset();
    m_failure = error.message();
    // Announced after the question that failed has been answered (with
    // nothing), never from inside it.
    QMetaObject::invokeMethod(this, &TRecordSource::BusyChanged, Qt::QueuedConnection);
}

void TArchiveRecordSource::Refresh()
{
    m_summaryFilter.reset();
    const bool failed = !m_failure.isEmpty();
    if (!m_archive) {
        try {
            m_archive = std::make_unique<TArchive>(m_settings);
            m_failure.clear();
        } catch (const EAppError &e) {
            m_failure = e.message();
        }
    }
    if (failed || !m_failure.isEmpty())
        emit BusyChanged();
    emit Changed();
}

const TArchiveSummary *TArchiveRecordSource::SummaryOf(const TReportFilter &filter)
{
    if (m_summaryFilter && *m_summaryFilter == filter)
        return &m_summary;
    TArchive *archive = Archive();
    if (!archive)
        return nullptr;
    try {
        m_summary = archive->Summary(ToArchive(filter));
        m_summaryFilter = filter;
        return &m_summary;
    } catch (const EAppError &e) {
        Fail(e);
        return nullptr;
    }
}

int TArchiveRecordSource::RowCount(const TReportFilter &filter)
{
    if (m_summaryFilter && *m_summaryFilter == filter)
        return Clamped(m_summary.count);
    TArchive *archive = Archive();
    if (!archive)
        return 0;
    try {
        return Clamped(archive->Count(ToArchive(filter)));
    } catch (const EAppError &e) {
        Fail(e);
        return 0;
    }
}

QList<TReportRow> TArchiveRecordSource::Rows(const TReportFilter &filter, const TReportSort &sort, int first,
                                             int count)
{
    TArchive *archive = Archive();
    if (!archive)
        return {};
    try {
        QList<TReportRow> rows;
        for (const TArchiveRow &row : archive->Page(ToArchive(filter), ToArchive(sort), first, count))
            rows.append(TReportRow::FromRecord(row.fileName, row.record, row.conflict ? ConflictNote() : QString()));
        return rows;
    } catch (const EAppError &e) {
        Fail(e);
        return {};
    }
}

TReportSummary TArchiveRecordSource::Summary(const TReportFilter &filter)
{
    TReportSummary r;
    const TArchiveSummary *s = SummaryOf(filter);
    if (!s)
        return r;
    r.count = Clamped(s->count);
    r.pass = Clamped(s->pass);
    r.fail = Clamped(s->fail);
    r.unknown = Clamped(s->unknown);
    r.lossCount = Clamped(s->lossCount);
    r.lossMean = s->lossMean;
    r.lossMedian = s->lossMedian;
    r.lossMin = s->lossMin;
    r.lossMax = s->lossMax;
    for (const auto &[type, n] : s->fiberTypes)
        r.fiberTypes.append({type, Clamped(n)});
    r.lossThreshold = s->lossThreshold;
    r.lossThresholdKinds = Clamped(s->lossThresholdKinds);
    r.first = s->first;
    r.last = s->last;
    return r;
}

QVector<int> TArchiveRecordSource::HistogramCounts(const TReportFilter &filter, const THistogramBins &bins)
{
    QVector<int> counts(qMax(1, bins.count), 0);
    if (const TArchiveSummary *s = SummaryOf(filter)) {
        for (const auto &[value, n] : s->losses) {
            int &bin = counts[qBound(0, bins.BinOf(value), counts.size() - 1)];
            bin = Clamped(bin + n);
        }
    }
    return counts;
}

TArchiveExportScope::TArchiveExportScope(TArchiveRecordSource &source)
    : m_source(source)
{
    if (!source.Busy().isEmpty())
        source.Refresh();
    if (!source.Busy().isEmpty())
        throw EAppError(source.Busy());
    source.SetThrowOnFailure(true);
}

TArchiveExportScope::~TArchiveExportScope()
{
    m_source.SetThrowOnFailure(false);
}

void ExportArchive(const TArchiveSettings &settings, const QString &format, const TReportFilter &filter,
                   QIODevice &out)
{
    const std::unique_ptr<TReportExporter> exporter = MakeReportExporter(format);
    TArchiveRecordSource source(settings);
    source.SetThrowOnFailure(true);
    exporter->Write(TReportInput{source, filter, TReportSort{}}, out);
}

void ExportArchiveToFile(const TArchiveSettings &settings, const QString &format, const TReportFilter &filter,
                         const QString &path)
{
    const std::unique_ptr<TReportExporter> exporter = MakeReportExporter(format);
    TArchiveRecordSource source(settings);
    source.SetThrowOnFailure(true);
    ExportReportFile(*exporter, TReportInput{source, filter, TReportSort{}}, path);
}

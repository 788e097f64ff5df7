/*
 * Lists the records behind a job's positions, gives each a path of its own in the package, and
 * fetches their bytes from the archive. PackageRecords comes first: it throws if an attempt's
 * record is not archived, so Read starts from a list that was complete at that time. Read then
 * queries by record key in batches and hands the bytes to a callback in list order. Trace files go
 * a separate way, one per call, and the base class refuses them.
 */
#include "PackageRecords.h"

#include "AppError.h"
#include "JobTraceStore.h"
#include "PackageNames.h"
#include "UAddrDef.h"

#include <QHash>
#include <QSet>

namespace {

// Records per query: few enough that a batch of large records stays small,
// many enough that 50,000 records take a few hundred queries.
constexpr qsizetype kBatch = 200;
constexpr int kMissingShown = 10;

QString RecordText(const TJobRecordRef &record, const TJobPosition &position)
{
    return QStringLiteral("%1 (%2)").arg(ShowText(record.fileName), position.Text());
}

} // namespace

QList<TPackageRecord> PackageRecords(const QList<TPositionState> &states)
{
    QList<TPackageRecord> records;
    QSet<QByteArray> seen;
    QStringList missing;
    TUniqueNames names;
    for (const TPositionState &s : states)
        for (const TAttempt &a : s.attempts) {
            // Several attempts can name one record; the first one met gives it its position. The
            // key is marked as seen before the archived check, so a missing record is also named
            // only once.
            if (seen.contains(a.placement.record.key))
                continue;
            seen.insert(a.placement.record.key);
            if (!a.archived) {
                missing << RecordText(a.placement.record, s.position);
                continue;
            }
            QString name = ShowText(a.placement.record.fileName);
            QString suffix;
            // The ending is split off so that shortening and numbering act on the stem: a second
            // "R7.TXT" becomes "R7 (2).TXT".
            if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)) {
                suffix = name.right(4);
                name.chop(4);
            }
            records.append({a.placement.record, s.position, QStringLiteral("records/") + names.Take(name, suffix)});
        }
    if (!missing.isEmpty()) {
        // Zero or negative when all are shown: 12 missing give 2 more, while 3 give -7 and no
        // tail.
        const qsizetype more = missing.size() - kMissingShown;
        throw EAppError(QStringLiteral("%1 not in the archive yet (placed while it was away; still waiting to be sent): "
                                       "%2%3. Export the package once the archive has them.")
                            .arg(missing.size() == 1 ? QStringLiteral("One record is")
                                                     : QStringLiteral("%1 records are").arg(missing.size()),
                                 missing.mid(0, kMissingShown).join(QStringLiteral(", ")),
                                 more > 0 ? QStringLiteral(" and %1 more").arg(more) : QString()));
    }
    return records;
}

QByteArray TRecordBytesReader::TraceBytes(const QString &job, qint64 traceId)
{
    throw EAppError(QStringLiteral("The trace %1 of job %2 cannot be read here: no archive").arg(traceId).arg(job));
}

QByteArray TArchiveRecordBytes::TraceBytes(const QString &job, qint64 traceId)
{
    return ReadTraceBytes(m_c, job, traceId);
}

void TArchiveRecordBytes::Read(const QList<TPackageRecord> &records,
                               const std::function<void(const TPackageRecord &, const QByteArray &)> &take)
{
    for (qsizetype first = 0; first < records.size(); first += kBatch) {
        const QList<TPackageRecord> batch = records.mid(first, kBatch);
        QString marks;
        QVariantList keys;
        for (const TPackageRecord &r : batch) {
            marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
            keys << r.record.key;
        }
        QSqlQuery query = m_c.Exec(QStringLiteral("SELECT r.record_key, d.file_bytes FROM records r JOIN record_data d "
                                                  "ON d.record_id = r.id WHERE r.record_key IN (%1)")
                                       .arg(marks),
                                   keys);
        // The query sets no row order, so the bytes are kept by key and then handed out in the
        // batch's order. The map lives for one pass, which frees its bytes before the next batch
        // is read.
        QHash<QByteArray, QByteArray> bytes;
        while (query.next())
            bytes.insert(query.value(0).toByteArray(), query.value(1).toByteArray());
        query.finish();
        for (const TPackageRecord &r : batch) {
            const auto found = bytes.constFind(r.record.key);
            if (found == bytes.constEnd())
                throw EAppError(QStringLiteral("The record %1 is not in %2").arg(RecordText(r.record, r.position), m_c.Where()));
            take(r, *found);
        }
    }
}

/*
 * Parks archive inputs in the local SQLite table archive_queue and hands them back by rising seq.
 * A sender reads a batch with Oldest, which deletes nothing, and then passes it to Settle; rows
 * that are never settled come back on the next read. Settle also writes refused inputs to
 * archive_refused, the table Refused sums up. Both tables come from the schema step in the
 * constructor, so it has to run before the other methods.
 */
#include "ArchiveQueue.h"

#include "ArchiveSchema.h"

#include <QSqlQuery>

namespace {

// The PC and the time are fixed when the record is first kept here: it was
// handed to the archive then, however late an archive receives it.
QVariantList RowValues(const TArchiveInput &record)
{
    const TRecordOrigin origin = record.origin.Completed();
    // Qt binds a null byte array or string as SQL NULL, which these NOT NULL columns reject, so
    // nulls become empty values. Only the job event may be NULL, and JobEvents counts by that. The
    // order must match the column lists in both Append and Settle, which adds two values at the
    // end.
    return {record.fileBytes.isNull() ? QByteArray("") : record.fileBytes,
            origin.fileName.isNull() ? QByteArray("") : origin.fileName,
            origin.sourceFolder.isNull() ? QStringLiteral("") : origin.sourceFolder, origin.sourcePc,
            origin.archivedAt.toMSecsSinceEpoch(),
            record.jobEvent.isEmpty() ? QVariant(QMetaType::fromType<QByteArray>()) : QVariant(record.jobEvent)};
}

} // namespace

TArchiveQueue::TArchiveQueue(const TArchiveSettings &settings) : m_connection(TArchiveConnection::Local(settings))
{
    PrepareArchiveSchema(m_connection);
}

void TArchiveQueue::Append(const QList<TArchiveInput> &records)
{
    TArchiveTransaction transaction(m_connection);
    QSqlQuery insert = m_connection.Prepare(QStringLiteral(
        "INSERT INTO archive_queue (file_bytes, file_name, source_folder, source_pc, archived_at_ms, job_event) "
        "VALUES (?, ?, ?, ?, ?, ?)"));
    for (const TArchiveInput &record : records)
        m_connection.Run(insert, RowValues(record));
    insert.finish();
    transaction.Commit();
}

QList<TQueuedRecord> TArchiveQueue::Oldest(int limit)
{
    QSqlQuery query = m_connection.Exec(QStringLiteral("SELECT seq, file_bytes, file_name, source_folder, source_pc, "
                                                       "archived_at_ms, job_event FROM archive_queue ORDER BY seq "
                                                       "LIMIT ?"),
                                        {limit});
    QList<TQueuedRecord> records;
    while (query.next()) {
        TQueuedRecord r;
        r.seq = query.value(0).toLongLong();
        r.input.fileBytes = query.value(1).toByteArray();
        r.input.origin.fileName = query.value(2).toByteArray();
        r.input.origin.sourceFolder = query.value(3).toString();
        r.input.origin.sourcePc = query.value(4).toString();
        r.input.origin.archivedAt = QDateTime::fromMSecsSinceEpoch(query.value(5).toLongLong(), Qt::UTC);
        // A NULL job event reads back as an empty array, which RowValues turns into NULL again if
        // the record is set aside.
        r.input.jobEvent = query.value(6).toByteArray();
        records.append(r);
    }
    return records;
}

// Refused records are not deleted on their own account: to leave the queue they must be in sent
// too. With 4, 5 and 6 sent and 5 refused, all three rows are deleted and one is added to
// archive_refused.
void TArchiveQueue::Settle(const QList<TQueuedRecord> &sent, const QList<TRefusedRecord> &refused)
{
    TArchiveTransaction transaction(m_connection);
    QSqlQuery remove = m_connection.Prepare(QStringLiteral("DELETE FROM archive_queue WHERE seq = ?"));
    for (const TQueuedRecord &record : sent)
        m_connection.Run(remove, {record.seq});
    remove.finish();
    QSqlQuery aside = m_connection.Prepare(
        QStringLiteral("INSERT INTO archive_refused (file_bytes, file_name, source_folder, source_pc, archived_at_ms, "
                       "job_event, reason, refused_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const TRefusedRecord &record : refused)
        m_connection.Run(aside, RowValues(record.input)
                                    << record.reason << QDateTime::currentDateTimeUtc().toMSecsSinceEpoch());
    aside.finish();
    transaction.Commit();
}

qint64 TArchiveQueue::Length()
{
    return m_connection.Scalar(QStringLiteral("SELECT COUNT(*) FROM archive_queue")).toLongLong();
}

qint64 TArchiveQueue::JobEvents()
{
    return m_connection.Scalar(QStringLiteral("SELECT COUNT(*) FROM archive_queue WHERE job_event IS NOT NULL"))
        .toLongLong();
}

TRefusedSummary TArchiveQueue::Refused()
{
    TRefusedSummary summary;
    summary.count = m_connection.Scalar(QStringLiteral("SELECT COUNT(*) FROM archive_refused")).toLongLong();
    // Reasons are ranked by their latest row: A at seq 1 and 9 comes before B at seq 5. The limit
    // of five does not touch the count above.
    QSqlQuery reasons = m_connection.Exec(
        QStringLiteral("SELECT reason FROM archive_refused GROUP BY reason ORDER BY MAX(seq) DESC LIMIT 5"));
    while (reasons.next())
        summary.reasons << reasons.value(0).toString();
    return summary;
}

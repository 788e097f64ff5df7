#include "Archive.h"

#include "ArchiveSchema.h"
#include "ArchiveEntry.h"
#include "ByteFiles.h"
#include "TFileList.h"

#include <QFileInfo>
#include <QFuture>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QSet>
#include <QThread>
#include <QtConcurrent>

#include <vector>

#include <sys/stat.h>

namespace {

constexpr qint64 kMaxRecordFileSize = 1024 * 1024;
constexpr int kContentionAttempts = 5;

// Qt's SQL drivers bind a null QByteArray as SQL NULL; a field the record
// lacks is stored as empty bytes instead, as the file has it.
QVariant Bytes(const QByteArray &bytes)
{
    return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes);
}

// Records per INSERT: a server is spared a round trip per record, but Qt
// finds each bound value by name, a cost that grows with the square of the
// values in one statement; these sizes were best on measurement.
int RowsPerStatement(const TArchiveConnection &connection)
{
    return connection.IsSqlite() ? 10 : 25;
}

// "(?, ?), (?, ?)" for rows of columns.
QString Rows(qsizetype columns, qsizetype rows)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns; ++i)
        marks << QStringLiteral("?");
    const QString row = QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList all;
    for (qsizetype i = 0; i < rows; ++i)
        all << row;
    return all.join(QStringLiteral(", "));
}

QStringList RecordColumns()
{
    QStringList columns{QStringLiteral("name"),      QStringLiteral("date_time"),     QStringLiteral("digest"),
                        QStringLiteral("file_name"), QStringLiteral("source_pc"),     QStringLiteral("source_folder"),
                        QStringLiteral("archived_at_ms")};
    for (const QString &column : ArchiveDerivedColumns())
        columns << column.section(QLatin1Char(' '), 0, 0);
    return columns;
}

// Many records per statement: one round trip to a server instead of one
// per record. The unique key (name, date-time, digest) makes a second copy
// of a record a no-op, however many PCs send it at once; only new rows come
// back, with their ids.
QString InsertRecordsSql(qsizetype rows)
{
    const QStringList columns = RecordColumns();
    return QStringLiteral("INSERT INTO records (%1) VALUES %2 ON CONFLICT DO NOTHING "
                          "RETURNING id, name, date_time, digest")
        .arg(columns.join(QStringLiteral(", ")), Rows(columns.size(), rows));
}

QString InsertDataSql(qsizetype rows)
{
    QStringList columns{QStringLiteral("record_id")};
    for (int i = 0; i < kCdtParamCount; ++i)
        columns << ArchiveParamColumn(i);
    columns << QStringLiteral("file_bytes");
    return QStringLiteral("INSERT INTO record_data (%1) VALUES %2")
        .arg(columns.join(QStringLiteral(", ")), Rows(columns.size(), rows));
}

// The names and date-times among those given that now have records with
// more than one set of bytes.
QString ConflictsSql(qsizetype rows)
{
    QStringList pairs;
    for (qsizetype i = 0; i < rows; ++i)
        pairs << QStringLiteral("(name = ? AND date_time = ?)");
    return QStringLiteral("SELECT name, date_time FROM records WHERE %1 GROUP BY name, date_time HAVING COUNT(*) > 1")
        .arg(pairs.join(QStringLiteral(" OR ")));
}

QByteArray Key(const QByteArray &name, const QByteArray &dateTime, const QByteArray &digest = {})
{
    return QByteArray::number(name.size()) + ':' + name + dateTime + '\0' + digest;
}

QVariantList RecordValues(const TArchiveEntry &e, const TRecordOrigin &origin)
{
    QVariantList values{Bytes(e.record.Name),
                        Bytes(e.record.DateTime),
                        e.digest,
                        Bytes(e.fileName),
                        origin.sourcePc,
                        origin.sourceFolder.isNull() ? QStringLiteral("") : origin.sourceFolder,
                        origin.archivedAt.toMSecsSinceEpoch()};
    values += ArchiveDerivedValues(e);
    return values;
}

QVariantList DataValues(qint64 id, const TArchiveEntry &e)
{
    QVariantList values{id};
    for (const TCdtParam &param : CdtParams)
        values << Bytes(e.record.*param.member);
    values << Bytes(e.fileBytes);
    return values;
}

} // namespace

TArchive::TArchive(const TArchiveSettings &settings) : m_settings(settings), m_connection(settings)
{
    PrepareArchiveSchema(m_connection);
}

StoreOutcome TArchive::Store(const QByteArray &fileBytes, const TRecordOrigin &origin)
{
    return StoreBatch({TArchiveInput{fileBytes, origin}}).constFirst();
}

QList<StoreOutcome> TArchive::StoreBatch(const QList<TArchiveInput> &records)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return StoreBatchOnce(records);
        } catch (const EArchiveContention &) {
            // Two writers of the same records in different orders; the
            // server picked this batch to give way. A short, varied pause
            // lets the other one finish.
            if (attempt == kContentionAttempts)
                throw;
            QThread::msleep(20 + QRandomGenerator::global()->bounded(80 * attempt));
        }
    }
}

QList<StoreOutcome> TArchive::StoreBatchOnce(const QList<TArchiveInput> &records)
{
    QList<StoreOutcome> outcomes(records.size(), StoreOutcome::Duplicate);
    TArchiveTransaction transaction(m_connection);
    // Statements for a full chunk are prepared once per batch.
    QHash<QString, QSqlQuery> prepared;
    const auto query = [&](const QString &sql) -> QSqlQuery & {
        auto it = prepared.find(sql);
        if (it == prepared.end())
            it = prepared.insert(sql, m_connection.Prepare(sql));
        return it.value();
    };

    const int rowsPerStatement = RowsPerStatement(m_connection);
    for (qsizetype start = 0; start < records.size(); start += rowsPerStatement) {
        const qsizetype count = qMin<qsizetype>(rowsPerStatement, records.size() - start);
        std::vector<TArchiveEntry> entries;
        entries.reserve(static_cast<size_t>(count));
        QVariantList values;
        for (qsizetype i = 0; i < count; ++i) {
            const TRecordOrigin origin = records.at(start + i).origin.Completed();
            entries.push_back(TArchiveEntry::FromFile(records.at(start + i).fileBytes, origin.fileName));
            values += RecordValues(entries.back(), origin);
        }
        QSqlQuery &insert = query(InsertRecordsSql(count));
        m_connection.Run(insert, values);
        QHash<QByteArray, qint64> inserted; // key -> new id
        while (insert.next())
            inserted.insert(Key(insert.value(1).toByteArray(), insert.value(2).toByteArray(),
                                insert.value(3).toByteArray()),
                            insert.value(0).toLongLong());
        insert.finish();
        if (inserted.isEmpty())
            continue;

        // The new rows' fields; a record given twice in one chunk was
        // inserted once and counts once.
        QVariantList data;
        QVariantList pairs;
        std::vector<qsizetype> stored;
        for (qsizetype i = 0; i < count; ++i) {
            const TArchiveEntry &e = entries[static_cast<size_t>(i)];
            const qint64 id = inserted.take(Key(e.record.Name, e.record.DateTime, e.digest));
            if (id == 0)
                continue;
            data += DataValues(id, e);
            pairs << Bytes(e.record.Name) << Bytes(e.record.DateTime);
            stored.push_back(i);
        }
        const qsizetype n = static_cast<qsizetype>(stored.size());
        m_connection.Run(query(InsertDataSql(n)), data);
        QSqlQuery &conflicts = query(ConflictsSql(n));
        m_connection.Run(conflicts, pairs);
        QSet<QByteArray> conflicting;
        while (conflicts.next())
            conflicting.insert(Key(conflicts.value(0).toByteArray(), conflicts.value(1).toByteArray()));
        conflicts.finish();
        for (qsizetype i : stored) {
            const TArchiveEntry &e = entries[static_cast<size_t>(i)];
            const bool conflict = conflicting.contains(Key(e.record.Name, e.record.DateTime));
            outcomes[start + i] = conflict ? StoreOutcome::Conflict : StoreOutcome::Stored;
        }
    }
    prepared.clear();
    transaction.Commit();
    return outcomes;
}

namespace {

struct TReadBatch
{
    QList<TArchiveInput> inputs;
    QStringList failures;
};

// Reads one batch of a folder's record files.
TReadBatch ReadBatch(const QByteArray &base, const QList<QByteArray> &names, const QString &folder,
                     const QString &sourcePc)
{
    TReadBatch batch;
    for (const QByteArray &name : names) {
        const QByteArray path = base + name;
        struct stat info {};
        if (::stat(path.constData(), &info) == 0 && info.st_size > kMaxRecordFileSize) {
            batch.failures << QStringLiteral("%1: larger than 1 MiB, not taken for a record file").arg(ShowPath(path));
            continue;
        }
        try {
            TArchiveInput input;
            input.fileBytes = ReadWholeFile(path);
            input.origin.fileName = name;
            input.origin.sourceFolder = folder;
            input.origin.sourcePc = sourcePc;
            batch.inputs.append(input);
        } catch (const EAppError &e) {
            // A file removed or unreadable since the folder was listed.
            batch.failures << e.message();
        }
    }
    return batch;
}

} // namespace

TImportResult TArchive::ImportFolder(const QString &folder, const TImportOptions &options)
{
    TImportResult result;
    const QList<QByteArray> names = TFileList::ReadDirectory(folder);
    result.files = names.size();
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    QByteArray base = NativePath(absolute);
    if (!base.endsWith('/'))
        base += '/';
    const int batchSize = qMax(1, options.batchSize);
    const auto read = [&](qsizetype start) {
        return QtConcurrent::run(ReadBatch, base, names.mid(start, batchSize), absolute, options.sourcePc);
    };

    // The next batch is read from disk while the archive takes this one.
    QFuture<TReadBatch> next = read(0);
    for (qsizetype start = 0; start < names.size(); start += batchSize) {
        const TReadBatch batch = next.result();
        if (start + batchSize < names.size())
            next = read(start + batchSize);
        if (options.cancel && options.cancel->load()) {
            next.waitForFinished();
            result.cancelled = true;
            break;
        }
        result.failures += batch.failures;
        for (StoreOutcome outcome : StoreBatch(batch.inputs)) {
            switch (outcome) {
            case StoreOutcome::Stored:
                ++result.stored;
                break;
            case StoreOutcome::Duplicate:
                ++result.duplicates;
                break;
            case StoreOutcome::Conflict:
                ++result.conflicts;
                break;
            }
        }
        if (options.progress)
            options.progress(qMin(names.size(), start + batchSize), result.files);
    }
    next.waitForFinished();
    return result;
}

TArchiveStatus TArchive::Status()
{
    TArchiveStatus status;
    status.where = m_connection.Where();
    status.schemaVersion = ArchiveSchemaVersion(m_connection);
    QSqlQuery totals = m_connection.Exec(QStringLiteral("SELECT COUNT(*), MAX(archived_at_ms) FROM records"));
    if (totals.next()) {
        status.records = totals.value(0).toLongLong();
        if (!totals.value(1).isNull())
            status.lastArchived = QDateTime::fromMSecsSinceEpoch(totals.value(1).toLongLong(), Qt::UTC);
    }
    status.conflicts = m_connection
                           .Scalar(QStringLiteral("SELECT COUNT(*) FROM (SELECT name, date_time FROM records "
                                                  "GROUP BY name, date_time HAVING COUNT(*) > 1) AS pairs"))
                           .toLongLong();
    return status;
}

QByteArray TArchive::FileBytes(qint64 id)
{
    return m_connection.Scalar(QStringLiteral("SELECT file_bytes FROM record_data WHERE record_id = ?"), {id})
        .toByteArray();
}

QString TestArchiveConnection(const TArchiveSettings &settings)
{
    if (settings.backend == ArchiveBackend::Sqlite && !QFileInfo::exists(settings.LocalFile()))
        return QStringLiteral("No archive yet: %1 will be made when the first record is archived.")
            .arg(settings.Describe());
    TArchiveConnection connection(settings);
    QString text = QStringLiteral("Connected to %1").arg(connection.Where());
    if (!connection.IsSqlite()) {
        const bool tls = connection.Scalar(QStringLiteral("SELECT COALESCE((SELECT ssl FROM pg_stat_ssl "
                                                          "WHERE pid = pg_backend_pid()), false)"))
                             .toBool();
        text += tls ? QStringLiteral(" (TLS)") : QStringLiteral(" (without TLS)");
    }
    const int version = ArchiveSchemaVersion(connection);
    if (version == 0)
        return text + QStringLiteral(". It holds no archive yet; one will be made when the first record is archived.");
    if (version > kArchiveSchemaVersion)
        return text + QStringLiteral(", but its archive has schema version %1, newer than this program knows (%2): "
                                     "use a newer version of the program.")
                          .arg(version)
                          .arg(kArchiveSchemaVersion);
    const qint64 records = connection.Scalar(QStringLiteral("SELECT COUNT(*) FROM records")).toLongLong();
    QString upgrade;
    if (version < kArchiveSchemaVersion)
        upgrade = QStringLiteral(" Its schema (version %1) will be brought up to date when it is next used.").arg(version);
    return text + QStringLiteral(": %L1 records.%2").arg(records).arg(upgrade);
}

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
    for (const QString &column : ArchiveDerivedColumns() + ArchiveKeyColumns())
        columns << column.section(QLatin1Char(' '), 0, 0);
    return columns;
}

// Many records per statement: one round trip to a server instead of one
// per record. The unique record key makes a second copy of a record a
// no-op, however many PCs send it; only new rows come back, with their ids.
QString InsertRecordsSql(qsizetype rows)
{
    const QStringList columns = RecordColumns();
    return QStringLiteral("INSERT INTO records (%1) VALUES %2 ON CONFLICT DO NOTHING RETURNING id, record_key")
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

// How many records each of the given names and date-times now has.
QString PairCountsSql(qsizetype pairs)
{
    return QStringLiteral("SELECT pair_key, COUNT(*) FROM records WHERE pair_key IN (%1) GROUP BY pair_key")
        .arg(Rows(1, pairs).remove(QLatin1Char('(')).remove(QLatin1Char(')')));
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
    values += ArchiveKeyValues(e);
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
    return StoreBatch({TArchiveInput{fileBytes, origin}}).constFirst().outcome;
}

QList<TStored> TArchive::StoreBatch(const QList<TArchiveInput> &records)
{
    try {
        return StoreWithRetries(records);
    } catch (const EArchiveRefused &refused) {
        if (records.size() == 1)
            return {TStored{StoreOutcome::Refused, refused.message()}};
    }
    // One record the archive will not take failed them all: each alone, so
    // that only that one is refused.
    QList<TStored> results;
    for (const TArchiveInput &record : records) {
        try {
            results.append(StoreWithRetries({record}).constFirst());
        } catch (const EArchiveRefused &refused) {
            results.append(TStored{StoreOutcome::Refused, refused.message()});
        }
    }
    return results;
}

QList<TStored> TArchive::StoreWithRetries(const QList<TArchiveInput> &records)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return StoreBatchOnce(records);
        } catch (const EArchiveContention &) {
            // The server picked this batch to give way to another writer. A
            // short, varied pause lets the other one finish.
            if (attempt == kContentionAttempts)
                throw;
            QThread::msleep(20 + QRandomGenerator::global()->bounded(80 * attempt));
        }
    }
}

QList<TStored> TArchive::StoreBatchOnce(const QList<TArchiveInput> &records)
{
    QList<TStored> results(records.size());
    TArchiveTransaction transaction(m_connection);
    // One writer at a time (SQLite's write transaction is such a lock
    // already): each sees every record stored before it, so a conflict is
    // found, and told, by exactly one of two PCs storing at once.
    if (!m_connection.IsSqlite())
        m_connection.Exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kArchiveWriteLock));
    // Statements for a full chunk are prepared once per batch.
    QHash<QString, QSqlQuery> prepared;
    const auto query = [&](const QString &sql) -> QSqlQuery & {
        auto it = prepared.find(sql);
        if (it == prepared.end())
            it = prepared.insert(sql, m_connection.Prepare(sql));
        return it.value();
    };

    std::vector<TArchiveEntry> entries;
    std::vector<qsizetype> positions; // of the entries in records
    for (qsizetype i = 0; i < records.size(); ++i) {
        const TRecordOrigin origin = records.at(i).origin.Completed();
        TArchiveEntry entry = TArchiveEntry::FromFile(records.at(i).fileBytes, origin.fileName);
        if (!IsArchivableRecord(entry.record)) {
            results[i] = TStored{StoreOutcome::NotARecord, QStringLiteral("not a record (it holds no name and date-time)")};
            continue;
        }
        entries.push_back(std::move(entry));
        positions.push_back(i);
    }

    const int rowsPerStatement = RowsPerStatement(m_connection);
    for (size_t start = 0; start < entries.size(); start += static_cast<size_t>(rowsPerStatement)) {
        const size_t count = qMin(static_cast<size_t>(rowsPerStatement), entries.size() - start);
        QVariantList values;
        for (size_t i = start; i < start + count; ++i)
            values += RecordValues(entries[i], records.at(positions[i]).origin.Completed());
        QSqlQuery &insert = query(InsertRecordsSql(static_cast<qsizetype>(count)));
        m_connection.Run(insert, values);
        QHash<QByteArray, qint64> inserted; // record key -> new id
        while (insert.next())
            inserted.insert(insert.value(1).toByteArray(), insert.value(0).toLongLong());
        insert.finish();
        if (inserted.isEmpty())
            continue;

        // The new rows' fields; a record given twice in one chunk was
        // inserted once and counts once.
        QVariantList data;
        std::vector<size_t> stored;
        QList<QByteArray> pairs;
        QHash<QByteArray, qint64> storedOfPair;
        for (size_t i = start; i < start + count; ++i) {
            const qint64 id = inserted.take(entries[i].recordKey);
            if (id == 0)
                continue;
            data += DataValues(id, entries[i]);
            stored.push_back(i);
            if (storedOfPair[entries[i].pairKey]++ == 0)
                pairs << entries[i].pairKey;
        }
        m_connection.Run(query(InsertDataSql(static_cast<qsizetype>(stored.size()))), data);

        // Of the records stored now, the first of its name and date-time is
        // a conflict when one was there before; every later one is.
        QSqlQuery &counts = query(PairCountsSql(pairs.size()));
        m_connection.Run(counts, QVariantList(pairs.cbegin(), pairs.cend()));
        QHash<QByteArray, qint64> earlier;
        while (counts.next())
            earlier.insert(counts.value(0).toByteArray(),
                           counts.value(1).toLongLong() - storedOfPair.value(counts.value(0).toByteArray()));
        counts.finish();
        for (size_t i : stored) {
            qint64 &before = earlier[entries[i].pairKey];
            results[positions[i]].outcome = before > 0 ? StoreOutcome::Conflict : StoreOutcome::Stored;
            ++before;
        }
    }
    prepared.clear();
    transaction.Commit();
    return results;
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
        const QList<TStored> outcomes = StoreBatch(batch.inputs);
        for (qsizetype i = 0; i < outcomes.size(); ++i)
            result.Count(outcomes.at(i), ShowPath(base + batch.inputs.at(i).origin.fileName));
        if (options.progress)
            options.progress(qMin(names.size(), start + batchSize), result.files);
    }
    next.waitForFinished();
    return result;
}

void TImportResult::Count(const TStored &result, const QString &path)
{
    switch (result.outcome) {
    case StoreOutcome::Stored:
        ++stored;
        break;
    case StoreOutcome::Duplicate:
        ++duplicates;
        break;
    case StoreOutcome::Conflict:
        ++conflicts;
        break;
    case StoreOutcome::Refused:
        refusals << QStringLiteral("%1: refused by the archive: %2").arg(path, result.reason);
        break;
    case StoreOutcome::NotARecord:
        notRecords << QStringLiteral("%1: %2").arg(path, result.reason);
        break;
    }
}

TArchiveStatus TArchive::Status()
{
    TArchiveStatus status;
    status.where = m_connection.Where();
    status.schemaVersion = ArchiveSchemaVersion(m_connection);
    // One statement, so the counts agree with each other.
    QSqlQuery totals = m_connection.Exec(
        QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT pair_key), MAX(archived_at_ms) FROM records"));
    if (totals.next()) {
        status.records = totals.value(0).toLongLong();
        status.conflicts = status.records - totals.value(1).toLongLong();
        if (!totals.value(2).isNull())
            status.lastArchived = QDateTime::fromMSecsSinceEpoch(totals.value(2).toLongLong(), Qt::UTC);
    }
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

#include "Archive.h"

#include "ArchiveSchema.h"
#include "ArchiveEntry.h"
#include "ByteFiles.h"
#include "TFileList.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QThread>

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

QString Marks(qsizetype count)
{
    QStringList marks;
    for (qsizetype i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(QStringLiteral(", "));
}

QString InsertRecordSql()
{
    QStringList columns{QStringLiteral("name"),      QStringLiteral("date_time"),     QStringLiteral("digest"),
                        QStringLiteral("file_name"), QStringLiteral("source_pc"),     QStringLiteral("source_folder"),
                        QStringLiteral("archived_at_ms")};
    for (const QString &column : ArchiveDerivedColumns())
        columns << column.section(QLatin1Char(' '), 0, 0);
    // The unique key (name, date-time, digest) makes a second copy of the
    // same record a no-op, however many PCs send it at once; only a new
    // row returns its id.
    return QStringLiteral("INSERT INTO records (%1) VALUES (%2) ON CONFLICT DO NOTHING RETURNING id")
        .arg(columns.join(QStringLiteral(", ")), Marks(columns.size()));
}

QString InsertDataSql()
{
    QStringList columns{QStringLiteral("record_id")};
    for (int i = 0; i < kCdtParamCount; ++i)
        columns << ArchiveParamColumn(i);
    columns << QStringLiteral("file_bytes");
    return QStringLiteral("INSERT INTO record_data (%1) VALUES (%2)")
        .arg(columns.join(QStringLiteral(", ")), Marks(columns.size()));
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
    QList<StoreOutcome> outcomes;
    outcomes.reserve(records.size());
    TArchiveTransaction transaction(m_connection);
    QSqlQuery insert = m_connection.Prepare(InsertRecordSql());
    QSqlQuery data = m_connection.Prepare(InsertDataSql());
    QSqlQuery others = m_connection.Prepare(
        QStringLiteral("SELECT COUNT(*) FROM records WHERE name = ? AND date_time = ? AND digest <> ?"));
    for (const TArchiveInput &input : records) {
        const TRecordOrigin origin = input.origin.Completed();
        const TArchiveEntry entry = TArchiveEntry::FromFile(input.fileBytes, origin.fileName);
        m_connection.Run(insert, RecordValues(entry, origin));
        if (!insert.next()) {
            outcomes.append(StoreOutcome::Duplicate);
            continue;
        }
        const qint64 id = insert.value(0).toLongLong();
        insert.finish();
        m_connection.Run(data, DataValues(id, entry));
        m_connection.Run(others, {Bytes(entry.record.Name), Bytes(entry.record.DateTime), entry.digest});
        const bool conflict = others.next() && others.value(0).toLongLong() > 0;
        others.finish();
        outcomes.append(conflict ? StoreOutcome::Conflict : StoreOutcome::Stored);
    }
    insert.finish();
    transaction.Commit();
    return outcomes;
}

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

    for (qsizetype start = 0; start < names.size(); start += batchSize) {
        if (options.cancel && options.cancel->load()) {
            result.cancelled = true;
            break;
        }
        QList<TArchiveInput> batch;
        const qsizetype end = qMin(names.size(), start + batchSize);
        for (qsizetype i = start; i < end; ++i) {
            const QByteArray path = base + names.at(i);
            struct stat info {};
            if (::stat(path.constData(), &info) == 0 && info.st_size > kMaxRecordFileSize) {
                result.failures << QStringLiteral("%1: larger than 1 MiB, not taken for a record file")
                                       .arg(ShowPath(path));
                continue;
            }
            try {
                TArchiveInput input;
                input.fileBytes = ReadWholeFile(path);
                input.origin.fileName = names.at(i);
                input.origin.sourceFolder = absolute;
                input.origin.sourcePc = options.sourcePc;
                batch.append(input);
            } catch (const EAppError &e) {
                // A file removed or unreadable since the folder was listed.
                result.failures << e.message();
            }
        }
        const QList<StoreOutcome> outcomes = StoreBatch(batch);
        for (StoreOutcome outcome : outcomes) {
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
            options.progress(end, result.files);
    }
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
        return QStringLiteral("%1 does not exist yet; it will be made when the first record is archived.")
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

#include "ArchiveSchema.h"

#include "AppError.h"
#include "ArchiveConnection.h"
#include "ArchiveEntry.h"
#include "ArchiveLedgerTriggers.h"
#include "ArchiveSchemaSteps.h"
#include "SorReader.h"
#include "SpliceJudgement.h"

#include <QSqlQuery>
#include <QStringList>

#include <functional>
#include <utility>
#include <tuple>
#include <vector>

namespace {

const QString kMeta = QStringLiteral("archive_meta");
const QString kVersionKey = QStringLiteral("schema_version");

// "LeftFiberCleaveAngle" -> "left_fiber_cleave_angle".
QString SnakeCase(const char *field)
{
    const QString name = QString::fromLatin1(field);
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isUpper() && i > 0 && (name.at(i - 1).isLower() || name.at(i - 1).isDigit()))
            out += QLatin1Char('_');
        out += c.toLower();
    }
    return out;
}

// Column types differ by back end; the statements below name them by role.
QString Typed(const TArchiveConnection &connection, QString sql)
{
    return ArchiveTyped(connection, std::move(sql));
}

} // namespace

QString ArchiveTyped(const TArchiveConnection &connection, QString sql)
{
    const bool lite = connection.IsSqlite();
    sql.replace(QLatin1String("{ID}"), lite ? QStringLiteral("INTEGER PRIMARY KEY")
                                            : QStringLiteral("BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY"));
    sql.replace(QLatin1String("{BYTES}"), lite ? QStringLiteral("BLOB") : QStringLiteral("BYTEA"));
    sql.replace(QLatin1String("{INT64}"), lite ? QStringLiteral("INTEGER") : QStringLiteral("BIGINT"));
    sql.replace(QLatin1String("{REAL}"), lite ? QStringLiteral("REAL") : QStringLiteral("DOUBLE PRECISION"));
    return sql;
}

namespace {

// Sets the columns (each "name TYPE") of every stored record to what its
// file's bytes and name make of them. A thousand rows at a time, read before
// they are written (SQLite cannot update a table that a statement on the
// same connection is still reading), so an archive of any size upgrades in
// little memory.
void FillFromFiles(TArchiveConnection &c, const QStringList &columns,
                   QVariantList (*valuesOf)(const TArchiveEntry &entry))
{
    QStringList assignments;
    for (const QString &column : columns)
        assignments << column.section(QLatin1Char(' '), 0, 0) + QStringLiteral(" = ?");
    QSqlQuery update = c.Prepare(
        QStringLiteral("UPDATE records SET %1 WHERE id = ?").arg(assignments.join(QStringLiteral(", "))));
    QSqlQuery read = c.Prepare(QStringLiteral("SELECT r.id, r.file_name, d.file_bytes FROM records r "
                                              "JOIN record_data d ON d.record_id = r.id WHERE r.id > ? "
                                              "ORDER BY r.id LIMIT 1000"));
    qint64 after = 0;
    for (;;) {
        c.Run(read, {after});
        std::vector<std::tuple<qint64, QByteArray, QByteArray>> stored;
        while (read.next())
            stored.emplace_back(read.value(0).toLongLong(), read.value(1).toByteArray(), read.value(2).toByteArray());
        read.finish();
        if (stored.empty())
            break;
        for (const auto &[id, fileName, bytes] : stored) {
            QVariantList values = valuesOf(TArchiveEntry::FromFile(bytes, fileName));
            values << id;
            c.Run(update, values);
        }
        after = std::get<0>(stored.back());
    }
    update.finish();
}

// Version 1: what was received. One row of `records` per distinct (name,
// date-time, bytes), with where it came from; the record's fields and file
// bytes in `record_data`, out of the way of the scans over `records`. On
// this PC's file also the queue of records waiting for a server.
void CreateVersion1(TArchiveConnection &c)
{
    c.Exec(QStringLiteral("CREATE TABLE archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)"));
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE records ("
                                   " id {ID},"
                                   " name {BYTES} NOT NULL,"
                                   " date_time {BYTES} NOT NULL,"
                                   " digest {BYTES} NOT NULL,"
                                   " file_name {BYTES} NOT NULL,"
                                   " source_pc TEXT NOT NULL,"
                                   " source_folder TEXT NOT NULL,"
                                   " archived_at_ms {INT64} NOT NULL,"
                                   " UNIQUE (name, date_time, digest))")));
    QString params;
    for (int i = 0; i < kCdtParamCount; ++i)
        params += QStringLiteral(" %1 {BYTES} NOT NULL,").arg(ArchiveParamColumn(i));
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE record_data ("
                                   " record_id {INT64} PRIMARY KEY REFERENCES records (id),"
                                   "%1"
                                   " file_bytes {BYTES} NOT NULL)")
                                .arg(params)));
    if (c.IsSqlite())
        c.Exec(QStringLiteral("CREATE TABLE archive_queue ("
                              " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                              " file_bytes BLOB NOT NULL,"
                              " file_name BLOB NOT NULL,"
                              " source_folder TEXT NOT NULL,"
                              " source_pc TEXT NOT NULL,"
                              " archived_at_ms INTEGER NOT NULL)"));
}

// Version 2: what the records table filters, sorts and sums in the
// database, made from every stored record's bytes and file name, and the
// indexes those queries need.
void CreateVersion2(TArchiveConnection &c)
{
    for (const QString &column : ArchiveDerivedColumns())
        c.Exec(Typed(c, QStringLiteral("ALTER TABLE records ADD COLUMN %1").arg(column)));

    FillFromFiles(c, ArchiveDerivedColumns(), ArchiveDerivedValues);
    c.Exec(QStringLiteral("CREATE INDEX records_time ON records (recorded_at_ms)"));
    // "Failing splices in a date range": the rows are found, counted and
    // summed up from this index alone (the summary's columns ride along).
    c.Exec(QStringLiteral("CREATE INDEX records_result_time ON records (result, recorded_at_ms, fiber_type_shown, "
                          "loss_threshold_num, estimation_loss_num)"));
    c.Exec(QStringLiteral("CREATE INDEX records_fiber_type ON records (fiber_type_shown)"));
    c.Exec(QStringLiteral("CREATE INDEX records_file_order ON records (file_order, file_name)"));
}

// Version 3: every index of bounded size. A record's texts may be as long as
// its file (a MiB), and a server's index takes a few KiB a row at most: one
// such record used to fail its whole batch. The unique key and the conflict
// lookups go by hashes (record_key, pair_key), the fiber type by a short key
// (FiberTypeKey). SQLite has no such limit and cannot drop a table's UNIQUE
// constraint in place, so there the old one stays beside the new key, which
// always agrees with it.
void CreateVersion3(TArchiveConnection &c)
{
    for (const QString &column : ArchiveKeyColumns())
        c.Exec(Typed(c, QStringLiteral("ALTER TABLE records ADD COLUMN %1").arg(column)));
    FillFromFiles(c, ArchiveKeyColumns(), ArchiveKeyValues);
    if (!c.IsSqlite()) {
        QSqlQuery unique = c.Exec(QStringLiteral("SELECT conname FROM pg_constraint WHERE conrelid = "
                                                 "'records'::regclass AND contype = 'u'"));
        QStringList names;
        while (unique.next())
            names << unique.value(0).toString();
        unique.finish();
        for (const QString &name : names)
            c.Exec(QStringLiteral("ALTER TABLE records DROP CONSTRAINT \"%1\"")
                       .arg(QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\""))));
    }
    c.Exec(QStringLiteral("CREATE UNIQUE INDEX records_key ON records (record_key)"));
    c.Exec(QStringLiteral("CREATE INDEX records_pair ON records (pair_key)"));
    c.Exec(QStringLiteral("DROP INDEX records_result_time"));
    c.Exec(QStringLiteral("CREATE INDEX records_result_time ON records (result, recorded_at_ms, fiber_type_key, "
                          "loss_threshold_num, estimation_loss_num)"));
    c.Exec(QStringLiteral("DROP INDEX records_fiber_type"));
    c.Exec(QStringLiteral("CREATE INDEX records_fiber_type ON records (fiber_type_key)"));
    // On this PC's file: records an archive refused (a server's limit, a
    // file that is no record), set aside with the reason so that they never
    // hold back the records behind them.
    if (c.IsSqlite())
        c.Exec(QStringLiteral("CREATE TABLE archive_refused ("
                              " seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                              " file_bytes BLOB NOT NULL,"
                              " file_name BLOB NOT NULL,"
                              " source_folder TEXT NOT NULL,"
                              " source_pc TEXT NOT NULL,"
                              " archived_at_ms INTEGER NOT NULL,"
                              " reason TEXT NOT NULL,"
                              " refused_at_ms INTEGER NOT NULL)"));
}

// Version 4: jobs (src/jobs). A job's cables, closures, trays and plan are
// its definition, changed in place by a plan import; what was placed where
// is a ledger, job_events, only ever added to, in which each event is
// stored once however often it is sent (event_key). Events name closures,
// cables and records by name and key rather than by row, so that an event
// made on a PC while the server was away means the same once it arrives.
// job_placements is what the ledger adds up to, a row per record placed,
// with the fields its judgement reads, its judgement by the job's limit and
// whether it is the newest attempt at its position: kept up to date as
// events are stored, so that a job's status reads it instead of adding up
// its whole ledger, or joining the records, each time. Names are bounded where an index holds them (JobStore
// checks).
void CreateVersion4(TArchiveConnection &c)
{
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE jobs ("
                                   " id {ID},"
                                   " name TEXT NOT NULL,"
                                   " limit_loss {REAL},"
                                   " limit_angle {REAL},"
                                   " created_by TEXT NOT NULL,"
                                   " created_pc TEXT NOT NULL,"
                                   " created_at_ms {INT64} NOT NULL)")));
    c.Exec(QStringLiteral("CREATE UNIQUE INDEX jobs_name ON jobs (name)"));
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE job_cables ("
                                   " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                   " name TEXT NOT NULL,"
                                   " fibre_count INTEGER NOT NULL,"
                                   " fibres_per_tube INTEGER NOT NULL,"
                                   " colour_scheme TEXT NOT NULL,"
                                   " PRIMARY KEY (job_id, name))")));
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE job_closures ("
                                   " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                   " name TEXT NOT NULL,"
                                   " location TEXT NOT NULL,"
                                   " PRIMARY KEY (job_id, name))")));
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE job_trays ("
                                   " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                   " closure TEXT NOT NULL,"
                                   " number INTEGER NOT NULL,"
                                   " capacity INTEGER NOT NULL,"
                                   " PRIMARY KEY (job_id, closure, number))")));
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE job_plan ("
                                   " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                   " closure TEXT NOT NULL,"
                                   " tray INTEGER NOT NULL,"
                                   " slot INTEGER NOT NULL,"
                                   " cable_a TEXT NOT NULL,"
                                   " fibre_a INTEGER NOT NULL,"
                                   " cable_b TEXT NOT NULL,"
                                   " fibre_b INTEGER NOT NULL,"
                                   " type TEXT NOT NULL,"
                                   " PRIMARY KEY (job_id, closure, tray, slot))")));
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE job_events ("
                                   " id {ID},"
                                   " event_key {BYTES} NOT NULL,"
                                   " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                   " kind TEXT NOT NULL,"
                                   " closure TEXT NOT NULL,"
                                   " tray INTEGER NOT NULL,"
                                   " slot INTEGER NOT NULL,"
                                   " cable_a TEXT NOT NULL,"
                                   " fibre_a INTEGER NOT NULL,"
                                   " cable_b TEXT NOT NULL,"
                                   " fibre_b INTEGER NOT NULL,"
                                   " record_key {BYTES} NOT NULL,"
                                   " record_name {BYTES} NOT NULL,"
                                   " record_date_time {BYTES} NOT NULL,"
                                   " record_file_name {BYTES} NOT NULL,"
                                   " batch_key {BYTES} NOT NULL,"
                                   " technician TEXT NOT NULL,"
                                   " source_pc TEXT NOT NULL,"
                                   " at_ms {INT64} NOT NULL,"
                                   " stored_at_ms {INT64} NOT NULL)")));
    c.Exec(QStringLiteral("CREATE UNIQUE INDEX job_events_key ON job_events (event_key)"));
    c.Exec(QStringLiteral("CREATE INDEX job_events_closure ON job_events (job_id, closure)"));
    c.Exec(QStringLiteral("CREATE INDEX job_events_record ON job_events (job_id, record_key)"));
    c.Exec(QStringLiteral("CREATE INDEX job_events_batch ON job_events (job_id, batch_key)"));
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE job_placements ("
                                   " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                   " record_key {BYTES} NOT NULL,"
                                   " closure TEXT NOT NULL,"
                                   " tray INTEGER NOT NULL,"
                                   " slot INTEGER NOT NULL,"
                                   " cable_a TEXT NOT NULL,"
                                   " fibre_a INTEGER NOT NULL,"
                                   " cable_b TEXT NOT NULL,"
                                   " fibre_b INTEGER NOT NULL,"
                                   " event_key {BYTES} NOT NULL,"
                                   " placed_at_ms {INT64} NOT NULL,"
                                   " technician TEXT NOT NULL,"
                                   " source_pc TEXT NOT NULL,"
                                   " record_name {BYTES} NOT NULL,"
                                   " record_date_time {BYTES} NOT NULL,"
                                   " record_file_name {BYTES} NOT NULL,"
                                   " record_time_ms {INT64},"
                                   " record_archived INTEGER NOT NULL,"
                                   " estimation_loss {BYTES} NOT NULL,"
                                   " loss_threshold {BYTES} NOT NULL,"
                                   " left_fiber_cleave_angle {BYTES} NOT NULL,"
                                   " right_fiber_cleave_angle {BYTES} NOT NULL,"
                                   " cleave_angle_threshold {BYTES} NOT NULL,"
                                   " result TEXT NOT NULL,"
                                   " newest INTEGER NOT NULL,"
                                   " PRIMARY KEY (job_id, record_key))")));
    c.Exec(QStringLiteral("CREATE INDEX job_placements_position ON job_placements (job_id, closure, tray, slot)"));
    if (c.IsSqlite()) {
        // On this PC's file: job events wait in the queue beside the
        // records they place, and a job read from a server is kept, so that
        // records are placed by its plan while the server is away.
        c.Exec(QStringLiteral("ALTER TABLE archive_queue ADD COLUMN job_event BLOB"));
        c.Exec(QStringLiteral("ALTER TABLE archive_refused ADD COLUMN job_event BLOB"));
        c.Exec(QStringLiteral("CREATE TABLE job_cache ("
                              " name TEXT PRIMARY KEY,"
                              " definition BLOB NOT NULL,"
                              " read_at_ms INTEGER NOT NULL)"));
    }
}

// Version 5: which splicer made a splice, named in every job event and
// kept with the placement it makes, so that the office can compare its
// splicers as it compares its technicians. Events stored before are of no
// known splicer (empty).
void CreateVersion5(TArchiveConnection &c)
{
    for (const QString table : {QStringLiteral("job_events"), QStringLiteral("job_placements")})
        c.Exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN splicer TEXT NOT NULL DEFAULT ''").arg(table));
}

// Version 6: OTDR traces kept with a job (src/jobs/JobTraceStore). Each
// trace's file is kept whole, once per job (digest: its SHA-256), with what
// its header says of where it was taken, its key events and length as text
// for matching (so that a job's figures need no file read back), and what
// it is tied to: a cable, a fibre and a direction, each NULL until known.
// The file's bytes come last: a row's other columns are read without
// walking them. Closures get their distance from their cable's A end, and
// jobs their OTDR limit (the largest two-way average per splice), both
// NULL where not given.
void CreateVersion6(TArchiveConnection &c)
{
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE job_traces ("
                                   " id {ID},"
                                   " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                   " digest {BYTES} NOT NULL,"
                                   " file_name TEXT NOT NULL,"
                                   " cable_id {BYTES} NOT NULL,"
                                   " fibre_id {BYTES} NOT NULL,"
                                   " location_a {BYTES} NOT NULL,"
                                   " location_b {BYTES} NOT NULL,"
                                   " wavelength_nm INTEGER NOT NULL,"
                                   " length_m {REAL} NOT NULL,"
                                   " events {BYTES} NOT NULL,"
                                   " cable TEXT,"
                                   " fibre INTEGER,"
                                   " direction TEXT,"
                                   " tied_by_hand INTEGER NOT NULL,"
                                   " imported_by TEXT NOT NULL,"
                                   " imported_pc TEXT NOT NULL,"
                                   " imported_at_ms {INT64} NOT NULL,"
                                   " file_bytes {BYTES} NOT NULL)")));
    c.Exec(QStringLiteral("CREATE UNIQUE INDEX job_traces_digest ON job_traces (job_id, digest)"));
    c.Exec(Typed(c, QStringLiteral("ALTER TABLE job_closures ADD COLUMN distance_m {REAL}")));
    c.Exec(Typed(c, QStringLiteral("ALTER TABLE jobs ADD COLUMN otdr_limit_db {REAL}")));
}

// Sets measured_at_s of every stored trace to the date-time its file's
// bytes say; a hundred files at a time, read before they are written (as
// FillFromFiles does for records). A file that no longer reads keeps 0.
void FillTraceTimes(TArchiveConnection &c)
{
    QSqlQuery update = c.Prepare(QStringLiteral("UPDATE job_traces SET measured_at_s = ? WHERE id = ?"));
    QSqlQuery read = c.Prepare(
        QStringLiteral("SELECT id, file_name, file_bytes FROM job_traces WHERE id > ? ORDER BY id LIMIT 100"));
    qint64 after = 0;
    for (;;) {
        c.Run(read, {after});
        std::vector<std::pair<qint64, qint64>> times;
        while (read.next()) {
            const qint64 id = read.value(0).toLongLong();
            qint64 measuredAtS = 0;
            try {
                measuredAtS = ReadSor(read.value(2).toByteArray(), read.value(1).toString()).fixed.dateTime;
            } catch (const EAppError &) {
            }
            times.emplace_back(id, measuredAtS);
        }
        read.finish();
        if (times.empty())
            break;
        for (const auto &[id, measuredAtS] : times)
            c.Run(update, {measuredAtS, id});
        after = times.back().first;
    }
    update.finish();
}

// Version 7: who stored each job event, as the server knows them
// (db_user: its session user, filled in by the server whatever the client
// sends; empty on SQLite, which has no roles), and on a server the ledger's
// triggers (ArchiveLedgerTriggers): the placements, closures and trays the
// events make are written by the tables' owner, in the event's
// transaction, one writer of a job at a time. Placements stored before
// stay as they are.
//
// Also the newest OTDR trace decides: each trace keeps when the instrument
// took it (its file's own date-time, seconds since 1970 UTC; 0 where
// unknown), filled in for the traces stored before; a trace taken out of
// the reckoning by hand is retired by an event of its own, the trace itself
// kept as it was (at most one retirement a trace).
void CreateVersion7(TArchiveConnection &c)
{
    c.Exec(QStringLiteral("ALTER TABLE job_events ADD COLUMN db_user TEXT NOT NULL DEFAULT ''"));
    if (!c.IsSqlite())
        CreateJobLedgerTriggers(c);
    c.Exec(Typed(c, QStringLiteral("ALTER TABLE job_traces ADD COLUMN measured_at_s {INT64} NOT NULL DEFAULT 0")));
    FillTraceTimes(c);
    c.Exec(Typed(c, QStringLiteral("CREATE TABLE job_trace_retirements ("
                                   " id {ID},"
                                   " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                   " trace_id {INT64} NOT NULL REFERENCES job_traces (id),"
                                   " reason TEXT NOT NULL,"
                                   " retired_by TEXT NOT NULL,"
                                   " retired_pc TEXT NOT NULL,"
                                   " retired_at_ms {INT64} NOT NULL)")));
    c.Exec(QStringLiteral("CREATE UNIQUE INDEX job_trace_retirements_trace ON job_trace_retirements (trace_id)"));
}

// Version 8: placing as crews work, jobs that can be put right, cables and
// closures described. Each part's tables are made in a file of its own.
void CreateVersion8(TArchiveConnection &c)
{
    CreateVersion8Placing(c);
    CreateVersion8JobAdmin(c);
    CreateVersion8Descriptions(c);
}

// Version 9: what an as-built package needs beyond the matrix (a cover
// sheet's fields, link budgets, cables' A ends, photos), a part per file.
void CreateVersion9(TArchiveConnection &c)
{
    CreateVersion9Cover(c);
    CreateVersion9Links(c);
    CreateVersion9CableEnds(c);
    CreateVersion9Photos(c);
}

// The customer's acceptance of closures; the web view's sign-in sessions.
void CreateVersion10(TArchiveConnection &c)
{
    CreateVersion10Acceptance(c);
    CreateVersion10Web(c);
}

const std::vector<std::function<void(TArchiveConnection &)>> &Steps()
{
    static const std::vector<std::function<void(TArchiveConnection &)>> steps{CreateVersion1, CreateVersion2,
                                                                              CreateVersion3, CreateVersion4,
                                                                              CreateVersion5, CreateVersion6,
                                                                              CreateVersion7, CreateVersion8,
                                                                              CreateVersion9,
                                                                              CreateVersion10};
    return steps;
}

[[noreturn]] void RefuseNewer(const TArchiveConnection &c, int version)
{
    throw EAppError(QStringLiteral("%1 has archive schema version %2, but this program knows versions up to %3. "
                                   "Use a newer version of the program; the archive was left as it is.")
                        .arg(c.Where())
                        .arg(version)
                        .arg(kArchiveSchemaVersion));
}

} // namespace

QString ArchiveParamColumn(int index)
{
    return SnakeCase(CdtParams[static_cast<size_t>(index)].field);
}

QString ArchiveNumberColumn(int index)
{
    return ArchiveParamColumn(index) + QStringLiteral("_num");
}

QString ArchiveTextColumn(int index)
{
    return ArchiveParamColumn(index) + QStringLiteral("_text");
}

const QStringList &ArchiveDerivedColumns()
{
    static const QStringList columns = [] {
        QStringList list{QStringLiteral("recorded_at_ms {INT64}"), QStringLiteral("result TEXT"),
                         QStringLiteral("file_order {BYTES}"),     QStringLiteral("file_num {REAL}"),
                         QStringLiteral("file_text TEXT"),         QStringLiteral("file_search TEXT"),
                         QStringLiteral("datetime_text TEXT"),     QStringLiteral("fiber_type_shown TEXT"),
                         QStringLiteral("fiber_type_search TEXT")};
        for (int i = 0; i < kCdtParamCount; ++i)
            list << ArchiveNumberColumn(i) + QStringLiteral(" {REAL}") << ArchiveTextColumn(i) + QStringLiteral(" TEXT");
        return list;
    }();
    return columns;
}

QVariantList ArchiveDerivedValues(const TArchiveEntry &e)
{
    const auto number = [](const std::optional<double> &v) {
        return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
    };
    const auto text = [](const std::optional<QString> &v) {
        return v ? QVariant(*v) : QVariant(QMetaType::fromType<QString>());
    };
    QVariantList values{e.timeMs ? QVariant(*e.timeMs) : QVariant(QMetaType::fromType<qlonglong>()),
                        QString::fromLatin1(ResultText(e.result)),
                        e.fileOrder.isNull() ? QByteArray("") : e.fileOrder,
                        number(e.file.number),
                        text(e.file.text),
                        e.fileSearch,
                        text(e.dateTimeText),
                        e.fiberType,
                        e.fiberTypeSearch};
    for (const TArchiveSortValue &param : e.params)
        values << number(param.number) << text(param.text);
    return values;
}

const QStringList &ArchiveKeyColumns()
{
    static const QStringList columns{QStringLiteral("record_key {BYTES}"), QStringLiteral("pair_key {BYTES}"),
                                     QStringLiteral("fiber_type_key TEXT")};
    return columns;
}

QVariantList ArchiveKeyValues(const TArchiveEntry &e)
{
    return {e.recordKey, e.pairKey, e.fiberTypeKey};
}

int ArchiveSchemaVersion(TArchiveConnection &c)
{
    if (!c.Tables().contains(kMeta))
        return 0;
    const QVariant value = c.Scalar(QStringLiteral("SELECT value FROM archive_meta WHERE key = ?"), {kVersionKey});
    bool ok = false;
    const int version = value.toString().toInt(&ok);
    if (!ok || version < 1)
        throw EAppError(QStringLiteral("%1 holds a table archive_meta without a usable schema version (\"%2\"); "
                                       "it was left as it is.")
                            .arg(c.Where(), value.toString()));
    return version;
}

void UpgradeArchiveSchema(TArchiveConnection &c, int version)
{
    if (ArchiveSchemaVersion(c) > kArchiveSchemaVersion)
        RefuseNewer(c, ArchiveSchemaVersion(c));
    // The bound on the server's answers comes back however the upgrade ends.
    struct TAnswerLimitBack
    {
        TArchiveConnection &c;
        ~TAnswerLimitBack() { c.SetAnswerLimit(kArchiveAnswerLimitMs); }
    } limitBack{c};
    TArchiveTransaction transaction(c);
    // Two programs opening a fresh archive at once: the second waits here
    // and then finds the work done. SQLite's write transaction is that lock.
    if (!c.IsSqlite()) {
        c.Exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kArchiveWriteLock));
        // Rewriting a large archive takes as long as it takes, once.
        c.Exec(QStringLiteral("SET LOCAL statement_timeout = 0"));
        c.SetAnswerLimit(0);
    }
    const int from = ArchiveSchemaVersion(c);
    if (from > kArchiveSchemaVersion)
        RefuseNewer(c, from);
    for (int v = from + 1; v <= version; ++v)
        Steps()[static_cast<size_t>(v - 1)](c);
    if (version > from) {
        if (from == 0)
            c.Exec(QStringLiteral("INSERT INTO archive_meta (key, value) VALUES (?, ?)"),
                   {kVersionKey, QString::number(version)});
        else
            c.Exec(QStringLiteral("UPDATE archive_meta SET value = ? WHERE key = ?"),
                   {QString::number(version), kVersionKey});
    }
    transaction.Commit();
}

void PrepareArchiveSchema(TArchiveConnection &c)
{
    const int version = ArchiveSchemaVersion(c);
    if (version > kArchiveSchemaVersion)
        RefuseNewer(c, version);
    if (version < kArchiveSchemaVersion)
        UpgradeArchiveSchema(c, kArchiveSchemaVersion);
}

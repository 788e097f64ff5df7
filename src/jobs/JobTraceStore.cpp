/*
 * Reads OTDR trace files, ties each to a cable, fibre and direction of a job, and keeps them with
 * their bytes in the archive, along with the distances, limit and link budget they are judged by.
 * An import reads a chunk of files first and then stores it in one transaction, where the digest
 * decides whether a file is new to the job. Ties and retirements change what is said about a
 * trace, not its bytes. ReadJobOtdr brings all but the bytes back and decides directions anew as
 * it reads, so what it returns may differ from the stored row. The setters check their figures
 * before they open a transaction or write.
 */
#include "JobTraceStore.h"

#include "ArchiveJobSource.h"
#include "ByteFiles.h"
#include "JobRows.h"
#include "JobSettings.h"
#include "JobStore.h"
#include "SorReader.h"
#include "UAddrDef.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSysInfo>

#include <cmath>

namespace {

// Files read and stored per transaction: a hundred traces of a few hundred
// KB each stay in memory at once, not a whole import's, and a server
// flushes its log to disk once for each hundred (a commit every 25 took
// 10 s for 1,000 traces on a durable server, every 100 takes 6 s).
constexpr int kFilesPerTransaction = 100;

// None is bound as a NULL typed as a double, so it stays apart from a measured 0.
QVariant OptionalNumber(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

// Null and empty text both become NULL, so an untied cable has one form in the table; TraceOf
// reads it back as empty text.
QVariant NullableText(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

// Fibre 0 means not tied: 12 is bound as 12, while 0 goes in as NULL and comes back from toInt()
// as 0.
QVariant NullableNumber(int value)
{
    return value > 0 ? QVariant(value) : QVariant(QMetaType::fromType<int>());
}

// Stored as the word from DirectionWord, which TraceOf turns back with DirectionOfWord.
QVariant NullableDirection(const std::optional<TTraceDirection> &direction)
{
    return direction ? QVariant(DirectionWord(*direction)) : QVariant(QMetaType::fromType<QString>());
}

// A text never bound as SQL NULL: none is stored empty.
QString NotNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

// Bytes never bound as SQL NULL: a field the file leaves out is stored empty.
QVariant Bytes(const QByteArray &bytes)
{
    return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes);
}

// TraceOf reads these by position, 0 to 24, so a new column goes at the end; one put in the middle
// shifts the indexes after it. The file's bytes are left out on purpose of size: ReadTraceBytes
// fetches them for one trace.
const QString kTraceColumns = QStringLiteral(
    "t.id, t.file_name, t.digest, t.cable_id, t.fibre_id, t.location_a, t.location_b, t.wavelength_nm, t.length_m, "
    "t.events, t.cable, t.fibre, t.direction, t.tied_by_hand, t.imported_by, t.imported_pc, t.imported_at_ms, "
    "t.measured_at_s, r.id, r.reason, r.retired_by, r.retired_pc, r.retired_at_ms, t.total_loss_db, "
    "t.direction_guessed");
// A trace with its retirement, where it has one.
const QString kTraceRows =
    QStringLiteral("job_traces t LEFT JOIN job_trace_retirements r ON r.trace_id = t.id");

// The query must stand on a row selected with kTraceColumns from kTraceRows; the indexes below
// follow that list.
TJobTrace TraceOf(const QSqlQuery &q)
{
    TJobTrace t;
    t.id = q.value(0).toLongLong();
    t.fileName = q.value(1).toString();
    t.digest = q.value(2).toByteArray();
    t.labels = {q.value(3).toByteArray(), q.value(4).toByteArray(), q.value(5).toByteArray(), q.value(6).toByteArray()};
    t.wavelengthNm = q.value(7).toInt();
    t.events.lengthM = q.value(8).toDouble();
    t.events.events = EventsFromText(q.value(9).toByteArray());
    t.events.wavelengthNm = t.wavelengthNm;
    t.tie.cable = q.value(10).toString();
    t.tie.fibre = q.value(11).toInt();
    t.tie.direction = DirectionOfWord(q.value(12).toString());
    // The events carry a direction of their own, which has to agree with the tie's; without a tied
    // direction it keeps its default.
    if (t.tie.direction)
        t.events.direction = *t.tie.direction;
    t.tiedByHand = q.value(13).toInt() != 0;
    t.importedBy = q.value(14).toString();
    t.importedPc = q.value(15).toString();
    t.importedAtMs = q.value(16).toLongLong();
    t.measuredAtS = q.value(17).toLongLong();
    // The left join gives a NULL retirement id for a trace still in use, so the id, not an empty
    // reason, tells whether it was retired.
    if (!q.value(18).isNull())
        t.retired = TTraceRetirement{q.value(19).toString(), q.value(20).toString(), q.value(21).toString(),
                                     q.value(22).toLongLong()};
    t.totalLossDb = OptionalDouble(q.value(23));
    // A guess needs a direction to be about: with none stored, the flag is dropped whatever the
    // column says.
    t.tie.guessed = t.tie.direction && q.value(24).toInt() != 0;
    return t;
}

// The name the operator gave for a cable, as the job spells it.
THandTie Resolved(THandTie hand, const TJobDefinition &job)
{
    if (hand.cable.isEmpty())
        return hand;
    // Spaces around the name and its case are forgiven. A name that matches no cable is passed on
    // as typed, for CheckTie to judge.
    const QString wanted = hand.cable.trimmed();
    for (const TJobCable &cable : job.cables)
        if (cable.name.compare(wanted, Qt::CaseInsensitive) == 0)
            hand.cable = cable.name;
    return hand;
}

// A file read and made sense of, ready to store.
struct TReadTrace
{
    TTraceImported result;
    QByteArray bytes;
    // Kept beside the result because the tie may still change, by a fibre that does not fit or by
    // the tie already held, and the reasons are then worked out again with For().
    TUntied untied;
};

// Runs before any transaction and touches no archive. An EAppError from reading or parsing becomes
// a Failed result with its message, so one bad file does not stop the others.
TReadTrace ReadOne(const QString &path, const TJobDefinition &job, const QHash<QString, double> &distances,
                   const THandTie &hand)
{
    TReadTrace read;
    TTraceImported &r = read.result;
    r.path = path;
    try {
        read.bytes = ReadWholeFile(NativePath(path));
        const TSorTrace sor = ReadSor(read.bytes, path);
        TJobTrace &t = r.trace;
        t.fileName = QFileInfo(path).fileName();
        // The digest is taken over the whole file, so the same measurement saved with one byte
        // different counts as another trace.
        t.digest = QCryptographicHash::hash(read.bytes, QCryptographicHash::Sha256);
        if (sor.general)
            t.labels = {sor.general->cableId, sor.general->fibreId, sor.general->locationA, sor.general->locationB};
        t.wavelengthNm = sor.WavelengthNm();
        // The direction given here is provisional: the tie is worked out from the length these
        // events yield, and the direction is set further down once the tie is known.
        t.events = TraceEventsOf(sor, TTraceDirection::AToB);
        TUntied &untied = read.untied;
        t.tie = TieFromLabels(t.labels, t.events.lengthM, job, distances, &untied);
        // What the operator gave is laid over the tie from the labels, so it has to come after it;
        // the reasons for what stays untied are then taken from the combined tie.
        if (!hand.IsEmpty()) {
            t.tie = WithHandTie(t.tie, hand);
            t.tiedByHand = true;
        }
        r.untied = untied.For(t.tie);
        if (t.tie.direction)
            t.events.direction = *t.tie.direction;
        t.importedBy = JobTechnician();
        t.importedPc = QSysInfo::machineHostName();
        t.importedAtMs = QDateTime::currentMSecsSinceEpoch();
        t.measuredAtS = sor.fixed.dateTime;
        t.totalLossDb = TraceTotalLossDb(sor);
        r.outcome = TraceImportOutcome::Stored;
    } catch (const EAppError &error) {
        r.outcome = TraceImportOutcome::Failed;
        r.error = error.message();
        // A failed file is never stored, so its bytes need not wait in memory for the rest of the
        // chunk.
        read.bytes.clear();
    }
    return read;
}

} // namespace

// Five results of which three are new, one was held and one could not be read give "5 traces: 3
// stored, 1 held already, 1 failed". After a cancelled import the total is of the files handled,
// not of those asked for.
QString TraceImportText(const QList<TTraceImported> &imported)
{
    qint64 stored = 0, held = 0, failed = 0;
    for (const TTraceImported &i : imported) {
        if (i.outcome == TraceImportOutcome::Stored)
            ++stored;
        else if (i.outcome == TraceImportOutcome::Duplicate)
            ++held;
        else
            ++failed;
    }
    return QStringLiteral("%1: %2 stored, %3 held already, %4 failed")
        .arg(Counted(imported.size(), "trace", "traces"), CountText(stored), CountText(held), CountText(failed));
}

double CheckedDistance(double metres)
{
    // The finite test is needed for NaN, which would pass both comparisons. The bounds themselves
    // are allowed, and the upper one is spelled out in the message, so it changes together with
    // kMaxDistanceM.
    if (!std::isfinite(metres) || metres < 0 || metres > kMaxDistanceM)
        throw EAppError(QStringLiteral("The distance %1 m is not a number of metres from 0 to 10,000,000.").arg(metres));
    return metres;
}

std::optional<double> NumberOrNone(const QString &text, bool aboveZero)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || (aboveZero && value == 0))
        throw EAppError(QStringLiteral("\"%1\" is neither a number %2 nor none")
                            .arg(text, aboveZero ? QStringLiteral("above 0") : QStringLiteral("of 0 or more")));
    return value;
}

QList<TTraceImported> TJobTraceStore::Import(const QString &job, const QStringList &paths,
                                              const TTraceImportOptions &options)
{
    // The job and the operator's tie are settled before the first file is read, so a wrong job or
    // cable name fails at once with nothing stored.
    const TJobDefinition definition = TArchiveJobSource(m_c).Definition(job);
    const qint64 jobId = TJobStore(m_c).JobId(job);
    const THandTie hand = Resolved(options.hand, definition);
    // A tie with a cable can be checked once for all the files. A fibre without one depends on the
    // cable each file names and is checked per file below.
    if (!hand.cable.isEmpty())
        CheckTie(TTraceTie{hand.cable, hand.fibre, hand.direction}, definition);
    const QHash<QString, double> distances = ReadJobOtdr(m_c, job).closureDistanceM;

    QList<TTraceImported> results;
    results.reserve(paths.size());
    // 250 paths go in as chunks of 100, 100 and 50. Each is committed by itself, so an error or a
    // cancel in the third leaves the first 200 files stored.
    for (qsizetype start = 0; start < paths.size(); start += kFilesPerTransaction) {
        if (options.cancel && options.cancel->load())
            break;
        QList<TReadTrace> chunk;
        for (qsizetype i = start; i < qMin(paths.size(), start + kFilesPerTransaction); ++i) {
            if (options.cancel && options.cancel->load())
                break; // what was read is stored
            chunk.append(ReadOne(paths.at(i), definition, distances, hand));
            // results grows only after a commit, so the files of the open chunk are added: the
            // first file of the second chunk reports 101.
            if (options.progress) // reading is most of the work
                options.progress(results.size() + chunk.size(), paths.size());
            // A fibre given by hand without a cable takes the file's
            // cable, and may lie beyond it: then the fibre is not tied.
            TTraceImported &r = chunk.last().result;
            if (r.outcome == TraceImportOutcome::Stored && hand.fibre > 0) {
                try {
                    CheckTie(r.trace.tie, definition);
                } catch (const EAppError &error) {
                    // Fibre 0 is stored as NULL while the cable and direction stay, and the reason
                    // takes the place of the one from the labels.
                    r.trace.tie.fibre = 0;
                    chunk.last().untied.fibre = error.message();
                    r.untied = chunk.last().untied.For(r.trace.tie);
                }
            }
        }
        // Opened only now, so that no transaction stays open during the slow reading of files.
        TArchiveTransaction transaction(m_c);
        // On a conflict DO NOTHING returns no row, which is how a duplicate is told from a new
        // trace without an error that would spoil the transaction. This also catches the same file
        // named twice in one import: the second finds the first one's row.
        QSqlQuery insert = m_c.Prepare(QStringLiteral(
            "INSERT INTO job_traces (job_id, digest, file_name, cable_id, fibre_id, location_a, location_b, "
            "wavelength_nm, length_m, events, cable, fibre, direction, direction_guessed, tied_by_hand, imported_by, "
            "imported_pc, imported_at_ms, measured_at_s, total_loss_db, file_bytes) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
            "ON CONFLICT (job_id, digest) DO NOTHING RETURNING id"));
        QSqlQuery held = m_c.Prepare(
            QStringLiteral("SELECT %1 FROM %2 WHERE t.job_id = ? AND t.digest = ?").arg(kTraceColumns, kTraceRows));
        QSqlQuery retie = m_c.Prepare(QStringLiteral(
            "UPDATE job_traces SET cable = ?, fibre = ?, direction = ?, direction_guessed = ?, tied_by_hand = 1 "
            "WHERE id = ?"));
        for (TReadTrace &read : chunk) {
            TTraceImported &r = read.result;
            // Nothing to store, but the result stays in the chunk and reaches the caller with its
            // error.
            if (r.outcome == TraceImportOutcome::Failed)
                continue;
            TJobTrace &t = r.trace;
            // The values follow the order of the column list above; the two have to be changed
            // together.
            m_c.Run(insert, {jobId, t.digest, t.fileName, Bytes(t.labels.cableId), Bytes(t.labels.fibreId),
                             Bytes(t.labels.locationA), Bytes(t.labels.locationB), t.wavelengthNm, t.events.lengthM,
                             Bytes(EventsToText(t.events.events)), NullableText(t.tie.cable), NullableNumber(t.tie.fibre),
                             NullableDirection(t.tie.direction), t.tie.guessed ? 1 : 0, t.tiedByHand ? 1 : 0,
                             t.importedBy, t.importedPc, t.importedAtMs, t.measuredAtS, OptionalNumber(t.totalLossDb),
                             read.bytes});
            // A new row says its id; only a file held already is read back.
            const bool stored = insert.next();
            if (stored)
                t.id = insert.value(0).toLongLong();
            // The statement is run again for the next file, so its result is closed once the id
            // has been taken.
            insert.finish();
            if (!stored)
                m_c.Run(held, {jobId, t.digest});
            if (!stored && held.next()) {
                // The trace held replaces the one just read, so the caller sees the archive's id,
                // first importer, tie and retirement rather than this import's.
                t = TraceOf(held);
                if (!stored && !hand.IsEmpty()) {
                    const TTraceTie tie = WithHandTie(t.tie, hand);
                    // Importing a file again with the same tie writes nothing and does not count
                    // as retied. Without a tie by hand a duplicate leaves the held row as it is,
                    // even if the labels would now give another tie.
                    if (tie != t.tie) {
                        m_c.Run(retie, {NullableText(tie.cable), NullableNumber(tie.fibre),
                                        NullableDirection(tie.direction), tie.guessed ? 1 : 0, t.id});
                        t.tie = tie;
                        t.tiedByHand = true;
                        r.retied = true;
                    }
                }
            }
            if (!stored)
                held.finish();
            r.outcome = stored ? TraceImportOutcome::Stored : TraceImportOutcome::Duplicate;
            if (!stored)
                r.untied = read.untied.For(t.tie); // the tie held is what counts
            // Bytes are let go row by row, as the results outlive the chunk and do not need them.
            read.bytes.clear();
        }
        transaction.Commit();
        // Results are handed over only after the commit, so none is reported as stored while it
        // could still be undone.
        for (TReadTrace &read : chunk)
            results.append(std::move(read.result));
    }
    return results;
}

// Replaces the whole tie: an empty cable, fibre 0 or no direction clears what was there. Clearing
// the guessed flag and setting tied_by_hand keeps ReadJobOtdr from deciding the direction anew.
void TJobTraceStore::SetTie(const QString &job, qint64 traceId, const TTraceTie &tie)
{
    const TJobDefinition definition = TArchiveJobSource(m_c).Definition(job);
    CheckTie(tie, definition);
    const qint64 jobId = TJobStore(m_c).JobId(job);
    TArchiveTransaction transaction(m_c);
    QSqlQuery update = m_c.Exec(
        QStringLiteral("UPDATE job_traces SET cable = ?, fibre = ?, direction = ?, direction_guessed = 0, tied_by_hand = 1 "
                       "WHERE job_id = ? AND id = ?"),
        {NullableText(tie.cable), NullableNumber(tie.fibre), NullableDirection(tie.direction), jobId, traceId});
    // The job is part of the condition, so the id of another job's trace changes no row and ends
    // here, before the commit.
    if (update.numRowsAffected() <= 0)
        throw EAppError(QStringLiteral("The job %1 holds no trace %2 in %3.").arg(job).arg(traceId).arg(m_c.Where()));
    update.finish();
    transaction.Commit();
}

// Adds a row beside the trace instead of deleting it, so the file and its tie can still be read.
// Returns false when the trace was retired before; the first reason, name and time then stand.
bool TJobTraceStore::Retire(const QString &job, qint64 traceId, const QString &reason)
{
    const qint64 jobId = TJobStore(m_c).JobId(job);
    TArchiveTransaction transaction(m_c);
    // Asked first because the insert's empty answer means "retired already"; a trace the job does
    // not hold must throw instead.
    if (!m_c.Scalar(QStringLiteral("SELECT id FROM job_traces WHERE job_id = ? AND id = ?"), {jobId, traceId}).isValid())
        throw EAppError(QStringLiteral("The job %1 holds no trace %2 in %3.").arg(job).arg(traceId).arg(m_c.Where()));
    QSqlQuery insert = m_c.Exec(
        QStringLiteral("INSERT INTO job_trace_retirements (job_id, trace_id, reason, retired_by, retired_pc, "
                       "retired_at_ms) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (trace_id) DO NOTHING RETURNING id"),
        {jobId, traceId, NotNull(reason.trimmed()), JobTechnician(), QSysInfo::machineHostName(),
         QDateTime::currentMSecsSinceEpoch()});
    const bool retired = insert.next();
    insert.finish();
    transaction.Commit();
    return retired;
}

// No distance clears the one stored. Unlike SetClosureDistances, this makes no closure: an unknown
// name throws.
void TJobTraceStore::SetClosureDistance(const QString &job, const QString &closure, std::optional<double> distanceM)
{
    if (distanceM)
        CheckedDistance(*distanceM);
    const qint64 jobId = TJobStore(m_c).JobId(job);
    TArchiveTransaction transaction(m_c);
    QSqlQuery update = m_c.Exec(QStringLiteral("UPDATE job_closures SET distance_m = ? WHERE job_id = ? AND name = ?"),
                                {OptionalNumber(distanceM), jobId, closure});
    if (update.numRowsAffected() <= 0)
        throw EAppError(QStringLiteral("The job %1 has no closure \"%2\".").arg(job, closure));
    update.finish();
    transaction.Commit();
}

void TJobTraceStore::SetClosureDistances(const QString &job, const QHash<QString, double> &distanceM)
{
    // All figures are checked before the archive is touched; closure names are checked in the
    // loop, where a bad one throws before the commit.
    for (const double metres : distanceM)
        CheckedDistance(metres);
    const qint64 jobId = TJobStore(m_c).JobId(job);
    TArchiveTransaction transaction(m_c);
    QSqlQuery make = m_c.Prepare(QStringLiteral(
        "INSERT INTO job_closures (job_id, name, location) VALUES (?, ?, '') ON CONFLICT DO NOTHING"));
    QSqlQuery update = m_c.Prepare(QStringLiteral("UPDATE job_closures SET distance_m = ? WHERE job_id = ? AND name = ?"));
    for (auto it = distanceM.cbegin(); it != distanceM.cend(); ++it) {
        CheckJobName(QStringLiteral("closure"), it.key());
        // The row is made first so that the update has one to change. A closure there already is
        // left alone by the insert and keeps its location.
        m_c.Run(make, {jobId, it.key()});
        m_c.Run(update, {it.value(), jobId, it.key()});
    }
    make.finish();
    update.finish();
    transaction.Commit();
}

namespace {

// No limit is allowed and clears the one stored; 0, negative, infinite and NaN values throw.
void CheckOtdrLimit(std::optional<double> limitDb)
{
    if (limitDb && (!std::isfinite(*limitDb) || *limitDb <= 0))
        throw EAppError(QStringLiteral("The OTDR limit %1 dB is not a number above 0.").arg(*limitDb));
}

} // namespace

void TJobTraceStore::SetOtdrLimit(const QString &job, std::optional<double> limitDb)
{
    CheckOtdrLimit(limitDb);
    // JobId throws for an unknown job, so the update below need not check that it changed a row.
    const qint64 jobId = TJobStore(m_c).JobId(job);
    m_c.Exec(QStringLiteral("UPDATE jobs SET otdr_limit_db = ? WHERE id = ?"), {OptionalNumber(limitDb), jobId});
}

// Stores limit, distances and budget together or not at all. No limit clears it, and a closure
// given without a distance loses its own, but a missing budget or a closure left out of distanceM
// keeps what is stored.
void TJobTraceStore::SetOtdrMeasuring(const QString &job, std::optional<double> limitDb,
                                      const QHash<QString, std::optional<double>> &distanceM,
                                      const std::optional<TLinkBudget> &budget)
{
    CheckOtdrLimit(limitDb);
    if (budget)
        CheckLinkBudget(*budget);
    // Checked ahead of the writes, and caught only to put the closure's name before the message,
    // since CheckedDistance knows just the figure.
    for (auto it = distanceM.cbegin(); it != distanceM.cend(); ++it) {
        try {
            if (it.value())
                CheckedDistance(*it.value());
        } catch (const EAppError &e) {
            throw EAppError(QStringLiteral("The closure %1: %2 Nothing was stored.").arg(it.key(), e.message()));
        }
    }
    const qint64 jobId = TJobStore(m_c).JobId(job);
    TArchiveTransaction transaction(m_c);
    m_c.Exec(QStringLiteral("UPDATE jobs SET otdr_limit_db = ? WHERE id = ?"), {OptionalNumber(limitDb), jobId});
    // Runs on the same connection and opens no transaction of its own, so its update is committed
    // with the rest here.
    if (budget)
        SetLinkBudget(job, *budget);
    QSqlQuery update = m_c.Prepare(QStringLiteral("UPDATE job_closures SET distance_m = ? WHERE job_id = ? AND name = ?"));
    for (auto it = distanceM.cbegin(); it != distanceM.cend(); ++it) {
        m_c.Run(update, {OptionalNumber(it.value()), jobId, it.key()});
        // Thrown before the commit, after the limit and perhaps other distances were already
        // written in this transaction.
        if (update.numRowsAffected() <= 0)
            throw EAppError(QStringLiteral("The job %1 has no closure \"%2\"; nothing was stored.").arg(job, it.key()));
    }
    update.finish();
    transaction.Commit();
}

void TJobTraceStore::SetLinkBudget(const QString &job, const TLinkBudget &budget)
{
    CheckLinkBudget(budget);
    const qint64 jobId = TJobStore(m_c).JobId(job);
    // One figure a link stands alone: the parts are kept at 0 beside it.
    const TLinkBudget stored = budget.linkDb ? TLinkBudget{budget.linkDb} : budget;
    // A budget of 8.5 dB a link with 0.35 dB per km beside it is stored as 8.5 and zeros; without
    // a link figure budget_link_db is NULL and the parts are stored as given.
    m_c.Exec(QStringLiteral("UPDATE jobs SET budget_link_db = ?, budget_km_db = ?, budget_splice_db = ?, "
                            "budget_connectors = ?, budget_connector_db = ? WHERE id = ?"),
             {OptionalNumber(stored.linkDb), stored.perKmDb, stored.perSpliceDb, stored.connectors, stored.connectorDb,
              jobId});
}

// Gathers limit, budget, distances and traces, retired ones included. Directions decided anew here
// go into the returned traces only; the rows are not updated.
TJobOtdr ReadJobOtdr(TArchiveConnection &c, const QString &job)
{
    TJobOtdr otdr;
    const qint64 jobId = TJobStore(c).JobId(job);
    QSqlQuery header = c.Exec(QStringLiteral("SELECT otdr_limit_db, budget_link_db, budget_km_db, budget_splice_db, "
                                             "budget_connectors, budget_connector_db FROM jobs WHERE id = ?"),
                              {jobId});
    // The row is there, as JobId has just found the job by name.
    header.next();
    otdr.limitDb = OptionalDouble(header.value(0));
    otdr.budget = {OptionalDouble(header.value(1)), header.value(2).toDouble(), header.value(3).toDouble(),
                   header.value(4).toInt(), header.value(5).toDouble()};
    header.finish();
    // What the direction of a trace is decided by: the cables' A ends and
    // the closures' names, locations and distances.
    TJobDefinition places;
    QSqlQuery closures = c.Exec(
        QStringLiteral("SELECT name, location, distance_m FROM job_closures WHERE job_id = ? ORDER BY name"), {jobId});
    while (closures.next()) {
        places.closures.append(TJobClosure{closures.value(0).toString(), closures.value(1).toString(), {}});
        // A closure without a distance is left out of the hash, so unknown is not mistaken for 0
        // m.
        if (!closures.value(2).isNull())
            otdr.closureDistanceM.insert(closures.value(0).toString(), closures.value(2).toDouble());
    }
    closures.finish();
    // Cables without an A end are skipped, having nothing to say about direction.
    QSqlQuery cables = c.Exec(QStringLiteral("SELECT name, a_end FROM job_cables WHERE job_id = ? AND a_end <> ''"), {jobId});
    while (cables.next()) {
        TJobCable cable;
        cable.name = cables.value(0).toString();
        cable.aEnd = cables.value(1).toString();
        places.cables.append(cable);
    }
    cables.finish();
    // Built only once the places and distances are complete, then used for each trace below.
    const TDirectionRule rule(places, otdr.closureDistanceM);
    QSqlQuery traces = c.Exec(
        QStringLiteral("SELECT %1 FROM %2 WHERE t.job_id = ? ORDER BY t.id").arg(kTraceColumns, kTraceRows), {jobId});
    while (traces.next()) {
        TJobTrace t = TraceOf(traces);
        // A direction nobody gave by hand is decided anew by the cables' A
        // ends as they are now: naming an A end after the traces came in
        // puts right (and no longer guesses) the direction of theirs. A
        // trace whose places now decide nothing keeps what it had.
        if (!t.tiedByHand || t.tie.guessed) {
            // A trace tied by hand with no direction is not guessed either, so it does not come
            // here and stays without one.
            const TDecidedDirection decided = rule.Decide(t.tie.cable, t.labels, t.events.lengthM);
            if (decided.direction) {
                t.tie.direction = decided.direction;
                t.tie.guessed = decided.guessed;
                t.events.direction = *decided.direction;
            }
        }
        otdr.traces.append(std::move(t));
    }
    return otdr;
}

// Gives the file as it was imported, byte for byte, retired or not. The job has to match too, so a
// trace id from another job throws.
QByteArray ReadTraceBytes(TArchiveConnection &c, const QString &job, qint64 traceId)
{
    const qint64 jobId = TJobStore(c).JobId(job);
    QSqlQuery query =
        c.Exec(QStringLiteral("SELECT file_bytes FROM job_traces WHERE job_id = ? AND id = ?"), {jobId, traceId});
    if (!query.next())
        throw EAppError(QStringLiteral("The job %1 holds no trace %2 in %3.").arg(job).arg(traceId).arg(c.Where()));
    return query.value(0).toByteArray();
}

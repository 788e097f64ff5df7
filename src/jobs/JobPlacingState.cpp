/*
 * Builds the held records and position statuses that placing starts from, and keeps a copy of them
 * for when the server cannot be reached. LoadPlacingState reads the archive through
 * ReadPlacingState and stores the result with KeepCopy. When that read fails on a PostgreSQL
 * backend, KeptCopy takes over, parsing the stored JSON and replaying the queued events onto it in
 * order. ToJson and FromJson are the two ends of that copy and must agree on the array positions.
 */
#include "JobPlacingState.h"

#include "Archive.h"
#include "ArchiveSchema.h"
#include "CdtInfo.h"
#include "JobStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

namespace {

// Record keys are raw bytes, which a JSON string cannot carry unchanged, so they go in as base64:
// the bytes 01 02 03 become "AQID".
QString Base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray FromBase64(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

PositionStatus StatusOfResult(const QString &word)
{
    switch (JudgementOfWord(word)) {
    case SpliceResult::Pass:
        return PositionStatus::Pass;
    case SpliceResult::Fail:
        return PositionStatus::Fail;
    case SpliceResult::Unknown:
        break;
    }
    return PositionStatus::Unknown;
}

// The copy is kept beside the job's definition in this PC's file
// (job_cache, made by LoadJobDefinition just before).
void KeepCopy(const TArchiveSettings &settings, const QString &job, const TPlacingState &state)
{
    if (settings.backend != ArchiveBackend::PostgreSql)
        return;
    // Without the other jobs' records: an archive of many jobs holds many,
    // and while the copy is used the server refuses those all the same.
    TPlacingState own = state;
    own.otherJobs.clear();
    try {
        TArchiveConnection local = TArchiveConnection::Local(settings);
        PrepareArchiveSchema(local);
        // An UPDATE, not an insert: with no job_cache row for the job it changes nothing and
        // raises no error.
        local.Exec(QStringLiteral("UPDATE job_cache SET placing_state = ? WHERE name = ?"), {own.ToJson(), job});
    } catch (const EAppError &) {
        // Only a copy: placing goes on without one.
    }
}

// The kept copy, with the events still queued here for the job laid over.
TPlacingState KeptCopy(const TArchiveSettings &settings, const QString &job, bool *found)
{
    TArchiveConnection local = TArchiveConnection::Local(settings);
    PrepareArchiveSchema(local);
    TPlacingState state;
    QSqlQuery kept = local.Exec(QStringLiteral("SELECT placing_state FROM job_cache WHERE name = ?"), {job});
    *found = kept.next() && !kept.value(0).isNull();
    // No row and a NULL column both leave the state empty; the queued events below are applied
    // either way.
    if (*found)
        state = TPlacingState::FromJson(kept.value(0).toByteArray());
    kept.finish();
    // A placement waits on the row of the record it places (its bytes
    // there), or on a row of its own (no bytes).
    QSqlQuery events = local.Exec(
        QStringLiteral("SELECT job_event, file_bytes FROM archive_queue WHERE job_event IS NOT NULL ORDER BY seq"));
    // Read in queue order, so the last event for a record or a position wins: a record queued at
    // S4 and then moved to S6 ends up held at S6.
    while (events.next()) {
        TJobEvent event;
        try {
            event = TJobEvent::FromBytes(events.value(0).toByteArray());
        } catch (const EAppError &) {
            continue; // the writer sets such an event aside when it sends it
        }
        if (event.job != job)
            continue;
        if (event.kind == JobEventKind::Unplace) {
            state.held.remove(event.record.key);
        } else if (event.kind != JobEventKind::Undo) {
            state.held.insert(event.record.key, {event.point.position, event.technician, event.splicer});
            state.otherJobs.remove(event.record.key);
            // By the record's own limits: the job's are the server's.
            const QByteArray bytes = events.value(1).toByteArray();
            // Without the record's bytes there is nothing to judge, and Unknown keeps the position
            // among those that need a splice.
            const SpliceResult judged =
                bytes.isEmpty() ? SpliceResult::Unknown : JudgeSplice(ParseRecordText(bytes)).Result;
            state.status.insert(event.point.position, judged == SpliceResult::Pass   ? PositionStatus::Pass
                                                      : judged == SpliceResult::Fail ? PositionStatus::Fail
                                                                                     : PositionStatus::Unknown);
        }
    }
    return state;
}

} // namespace

// A write that fails with an EAppError is swallowed in KeepCopy, so the caller gets no sign that
// the copy was not kept.
void KeepPlacingState(const TArchiveSettings &settings, const QString &job, const TPlacingState &state)
{
    KeepCopy(settings, job, state);
}

// Entries are arrays without field names: a held record at C1 T3 S5 is its key, "C1", 3, 5, then
// technician and splicer. FromJson reads by index, so a new order here would misread copies
// already stored.
QByteArray TPlacingState::ToJson() const
{
    QJsonArray heldList, others, statuses;
    for (auto it = held.cbegin(); it != held.cend(); ++it)
        heldList.append(QJsonArray{Base64(it.key()), it->position.closure, it->position.tray, it->position.slot,
                                   it->technician, it->splicer});
    for (auto it = otherJobs.cbegin(); it != otherJobs.cend(); ++it)
        others.append(QJsonArray{Base64(it.key()), it.value()});
    for (auto it = status.cbegin(); it != status.cend(); ++it)
        statuses.append(QJsonArray{it.key().closure, it.key().tray, it.key().slot, PositionStatusText(it.value())});
    const QJsonObject o{{QStringLiteral("held"), heldList},
                        {QStringLiteral("otherJobs"), others},
                        {QStringLiteral("status"), statuses}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TPlacingState TPlacingState::FromJson(const QByteArray &json)
{
    TPlacingState state;
    // Text that is not valid JSON gives an empty object here, and so an empty state with no error
    // raised.
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    for (const QJsonValue &v : o.value(QStringLiteral("held")).toArray()) {
        const QJsonArray a = v.toArray();
        state.held.insert(FromBase64(a.at(0)), {{a.at(1).toString(), a.at(2).toInt(), a.at(3).toInt()},
                                                a.at(4).toString(), a.at(5).toString()});
    }
    for (const QJsonValue &v : o.value(QStringLiteral("otherJobs")).toArray())
        state.otherJobs.insert(FromBase64(v.toArray().at(0)), v.toArray().at(1).toString());
    for (const QJsonValue &v : o.value(QStringLiteral("status")).toArray()) {
        const QJsonArray a = v.toArray();
        // A word other than pass or fail, or a missing one, becomes Unknown, so a damaged entry
        // leaves its position open for a splice.
        const QString word = a.at(3).toString();
        state.status.insert({a.at(0).toString(), a.at(1).toInt(), a.at(2).toInt()},
                            word == QLatin1String("pass")   ? PositionStatus::Pass
                            : word == QLatin1String("fail") ? PositionStatus::Fail
                                                            : PositionStatus::Unknown);
    }
    return state;
}

TPlacingState ReadPlacingState(TArchiveConnection &c, const QString &job)
{
    const qint64 id = TJobStore(c).JobId(job);
    TPlacingState state;
    QSqlQuery own = c.Exec(QStringLiteral("SELECT record_key, closure, tray, slot, technician, splicer, result, newest "
                                          "FROM job_placements WHERE job_id = ?"),
                           {id});
    while (own.next()) {
        const TJobPosition at{own.value(1).toString(), own.value(2).toInt(), own.value(3).toInt()};
        state.held.insert(own.value(0).toByteArray(), {at, own.value(4).toString(), own.value(5).toString()});
        // After a re-splice several records can share a position. All are held, but only a row
        // flagged newest sets the status: a fail followed by a newest pass at C1 T3 S5 counts as
        // passed. Without the test, the row read last would decide.
        if (own.value(7).toInt() != 0)
            state.status.insert(at, StatusOfResult(own.value(6).toString()));
    }
    own.finish();
    // Every record of the other jobs: a fetch of a splicer's whole memory
    // asks about each of its records, so one read beats one per record.
    QSqlQuery others = c.Exec(QStringLiteral("SELECT p.record_key, j.name FROM job_placements p JOIN jobs j ON "
                                             "j.id = p.job_id WHERE p.job_id <> ?"),
                              {id});
    while (others.next())
        state.otherJobs.insert(others.value(0).toByteArray(), others.value(1).toString());
    return state;
}

// With a server, a failed read is not an error to the caller: the copy or an empty state comes
// back, and the note tells which. A successful read refreshes the copy before returning, so a
// later outage starts from the latest state read.
TPlacingState LoadPlacingState(const TArchiveSettings &settings, const QString &job, QString *note, bool tryServer)
{
    if (note)
        note->clear();
    try {
        // Thrown to land in the EAppError handler below, so skipping the server and failing to
        // reach it share one path, and no connection attempt delays the caller.
        if (!tryServer && settings.backend == ArchiveBackend::PostgreSql)
            throw EAppError(QStringLiteral("%1 is away").arg(settings.Describe()));
        TArchive archive(settings);
        TPlacingState state = ReadPlacingState(archive.Connection(), job);
        KeepCopy(settings, job, state);
        return state;
    } catch (const EJobMissing &) {
        // This handler stands before the one for EAppError so that a missing job reaches the
        // caller and is not answered from the kept copy.
        throw;
    } catch (const EAppError &error) {
        // KeepCopy writes nothing for other backends, so there is no copy to fall back on.
        if (settings.backend != ArchiveBackend::PostgreSql)
            throw;
        bool found = false;
        TPlacingState state;
        try {
            state = KeptCopy(settings, job, &found);
        } catch (const EAppError &) {
        }
        if (note)
            *note = found ? QStringLiteral("What the job \"%1\" held when last read from the server is taken for what "
                                           "it holds now, with the placements waiting on this PC; the server "
                                           "refuses a record another job took meanwhile.")
                                .arg(job)
                          : QStringLiteral("This PC kept no copy of what the job \"%1\" holds: only the placements "
                                           "waiting on this PC are known to be placed already; the server refuses "
                                           "a record another job holds.")
                                .arg(job);
        return state;
    }
}

/*
 * Works out afresh the rows job_placements should hold for a job and lists where the stored ones
 * differ. VerifyJob folds the ledger's events into placements, judges each against the job's limit
 * and has RowOf turn it into a row of strings. Stored values become strings through Shown, so both
 * sides meet as text in the one column order that Columns() fixes. A finding is a stored row the
 * ledger does not place, a field that differs, or a placement with no stored row. All reads share
 * one snapshot, so the ledger, the records and the stored rows belong to the same moment.
 */
#include "JobVerify.h"

#include "ArchiveJobSource.h"
#include "JobRows.h"
#include "JobStore.h"
#include "UAddrDef.h"

#include <QHash>
#include <QScopeGuard>
#include <QSqlQuery>

#include <map>

namespace {

// How a column's value is compared and shown.
enum class Kind { Text, Number, Key, Bytes };

struct TColumn
{
    QString name;
    Kind kind;
};

// The columns of job_placements that the ledger and the records decide.
const QList<TColumn> &Columns()
{
    // RowOf lists its values by hand in this same order, so a column added or moved here must be
    // added or moved there too, or values are compared with the wrong column. VerifyJob also
    // counts on indexes 0 to 2 being the position and 14 the record's file name.
    static const QList<TColumn> columns = [] {
        QList<TColumn> list{{"closure", Kind::Text},         {"tray", Kind::Number},
                            {"slot", Kind::Number},          {"cable_a", Kind::Text},
                            {"fibre_a", Kind::Number},       {"cable_b", Kind::Text},
                            {"fibre_b", Kind::Number},       {"event_key", Kind::Key},
                            {"placed_at_ms", Kind::Number},  {"technician", Kind::Text},
                            {"source_pc", Kind::Text},       {"splicer", Kind::Text},
                            {"record_name", Kind::Bytes},    {"record_date_time", Kind::Bytes},
                            {"record_file_name", Kind::Bytes}, {"record_time_ms", Kind::Number},
                            {"record_archived", Kind::Number}};
        // RowOf puts five judged fields between record_archived and result, so these names must be
        // those five, in that order.
        for (const QString &name : JudgedRecordColumnNames())
            list.append({name, Kind::Bytes});
        list.append({QStringLiteral("result"), Kind::Text});
        list.append({QStringLiteral("newest"), Kind::Number});
        return list;
    }();
    return columns;
}

// A null of whatever kind becomes an empty string, so null and empty text compare equal, while a
// null number still differs from a stored 0.
QString Shown(const QVariant &value, Kind kind)
{
    if (value.isNull())
        return {};
    switch (kind) {
    case Kind::Text:
        return value.toString();
    case Kind::Number:
        return QString::number(value.toLongLong());
    case Kind::Key:
        return QString::fromLatin1(value.toByteArray().toHex());
    case Kind::Bytes:
        break;
    }
    return ShowText(value.toByteArray());
}

// A row: each column's value as shown, in Columns()' order.
using TRow = QStringList;

// The attempt stays beside its row because findings need the position and the record key as
// values, not as shown text.
struct TExpected
{
    TAttempt attempt;
    TRow row;
};

// Each value has to be written just as Shown writes its column: numbers in decimal, the event id
// in hex, raw bytes through ShowText. A record time that could not be read is left empty, which
// matches a stored null.
TRow RowOf(const TAttempt &a, const TCdtInfo &fields, bool newest)
{
    const TPlacement &p = a.placement;
    const TJobPosition &at = p.point.position;
    const TFibrePair &f = p.point.fibres;
    TRow row{at.closure,
             QString::number(at.tray),
             QString::number(at.slot),
             f.cableA,
             QString::number(f.fibreA),
             f.cableB,
             QString::number(f.fibreB),
             QString::fromLatin1(p.eventId.toHex()),
             QString::number(p.atMs),
             p.technician,
             p.pc,
             p.splicer,
             ShowText(p.record.name),
             ShowText(p.record.dateTime),
             ShowText(p.record.fileName),
             a.recordTimeMs ? QString::number(*a.recordTimeMs) : QString(),
             a.archived ? QStringLiteral("1") : QStringLiteral("0"),
             ShowText(fields.EstimationLoss),
             ShowText(fields.LossThreshold),
             ShowText(fields.LeftFiberCleaveAngle),
             ShowText(fields.RightFiberCleaveAngle),
             ShowText(fields.CleaveAngleThreshold),
             JudgementWord(a.judgement.Result),
             newest ? QStringLiteral("1") : QStringLiteral("0")};
    return row;
}

// Without a file name the record is named by the first 16 hex digits of its key, that is 8 bytes.
QString RecordShown(const QString &fileName, const QByteArray &key)
{
    return fileName.isEmpty() ? QStringLiteral("of key %1").arg(QString::fromLatin1(key.toHex().left(16))) : fileName;
}

} // namespace

TJobVerifyResult VerifyJob(TArchiveConnection &c, const QString &job)
{
    c.BeginSnapshot();
    // Runs on every way out, also when JobId throws for a missing job. The queries declared
    // further down are destroyed before it, as locals go in reverse order.
    const auto end = qScopeGuard([&] { c.Rollback(); });
    TArchiveJobSource source(c);
    const qint64 jobId = TJobStore(c).JobId(job);
    TAcceptanceLimit limit;
    {
        QSqlQuery read = c.Exec(QStringLiteral("SELECT limit_loss, limit_angle FROM jobs WHERE id = ?"), {jobId});
        if (read.next())
            limit = {OptionalDouble(read.value(0)), OptionalDouble(read.value(1))};
    }
    TJobVerifyResult result;
    const QList<TLedgerEntry> ledger = source.Ledger(job);
    QList<TJobEvent> events;
    events.reserve(ledger.size());
    for (const TLedgerEntry &entry : ledger)
        events.append(entry.event);
    result.events = events.size();

    // The judged fields of every archived record the ledger names.
    QHash<QByteArray, TCdtInfo> archived;
    {
        // The inner join drops a record that has no record_data row, so such a record counts as
        // not archived below. Using IN rather than a join on job_events keeps a record from coming
        // back once per event that names it.
        QSqlQuery read = c.Exec(QStringLiteral("SELECT r.record_key, %1 FROM records r JOIN record_data d ON "
                                               "d.record_id = r.id WHERE r.record_key IN (SELECT e.record_key FROM "
                                               "job_events e WHERE e.job_id = ?)")
                                    .arg(JudgedRecordColumns(QStringLiteral("d"))),
                                {jobId});
        while (read.next())
            archived.insert(read.value(0).toByteArray(), JudgedRecordOf(read, 1));
    }

    // What the ledger places, judged, with the newest at each position.
    QHash<TJobPosition, QList<TAttempt>> byPosition;
    for (const TPlacement &p : CurrentPlacements(events)) {
        TAttempt a;
        a.placement = p;
        const auto found = archived.constFind(p.record.key);
        a.archived = found != archived.constEnd();
        if (const std::optional<QDateTime> time = ParseRecordTime(p.record.dateTime))
            a.recordTimeMs = time->toMSecsSinceEpoch();
        // A record that is not archived is judged on blank fields, so it still gets a full row to
        // compare.
        a.judgement = JudgeSplice(a.archived ? *found : TCdtInfo(), limit);
        byPosition[p.point.position].append(a);
    }
    QHash<QByteArray, TExpected> expected;
    for (auto it = byPosition.begin(); it != byPosition.end(); ++it) {
        SortAttemptsNewestFirst(*it);
        // Once sorted, index 0 is the newest attempt, so each position has exactly one row marked
        // newest; the others there expect "0".
        for (qsizetype i = 0; i < it->size(); ++i) {
            const TAttempt &a = it->at(i);
            expected.insert(a.placement.record.key,
                            {a, RowOf(a, archived.value(a.placement.record.key), i == 0)});
        }
    }
    result.placements = expected.size();
    result.positions = byPosition.size();

    // What is stored, compared row by row; each finding filed under its
    // position so that they come out in position order.
    QStringList select;
    for (const TColumn &column : Columns())
        select << column.name;
    QSqlQuery stored = c.Exec(
        QStringLiteral("SELECT record_key, %1 FROM job_placements WHERE job_id = ?").arg(select.join(QStringLiteral(", "))),
        {jobId});
    QList<QPair<TJobPosition, QString>> findings;
    QSet<QByteArray> seen;
    while (stored.next()) {
        const QByteArray key = stored.value(0).toByteArray();
        TRow row;
        for (qsizetype i = 0; i < Columns().size(); ++i)
            row << Shown(stored.value(static_cast<int>(i) + 1), Columns().at(i).kind);
        // A row the ledger does not place has only its stored position to be filed under; a tray
        // or slot that is null gives 0 here.
        const TJobPosition at{row.at(0), row.at(1).toInt(), row.at(2).toInt()};
        const QString record = RecordShown(row.at(14), key);
        const auto want = expected.constFind(key);
        if (want == expected.constEnd()) {
            findings.append({at, QStringLiteral("%1, record %2: stored, but the ledger places it nowhere")
                                     .arg(at.Text(), record)});
            continue;
        }
        seen.insert(key);
        // Filed under the ledger's position, not the stored one: a row stored at tray 3 that the
        // ledger puts at tray 4 is listed at tray 4, with the tray column as the difference. One
        // row can give several findings.
        for (qsizetype i = 0; i < Columns().size(); ++i)
            if (row.at(i) != want->row.at(i))
                findings.append({want->attempt.placement.point.position,
                                 QStringLiteral("%1, record %2: %3 is \"%4\" in job_placements; the ledger and the "
                                                "records say \"%5\"")
                                     .arg(want->attempt.placement.point.position.Text(), record, Columns().at(i).name,
                                          row.at(i), want->row.at(i))});
    }
    // Expected keys that no stored row ticked off in `seen` are the missing rows.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (!seen.contains(it.key())) {
            const TPlacement &p = it->attempt.placement;
            findings.append({p.point.position, QStringLiteral("%1, record %2: placed by the ledger, but no row of "
                                                              "job_placements holds it")
                                                   .arg(p.point.position.Text(),
                                                        RecordShown(ShowText(p.record.fileName), p.record.key))});
        }
    // SortByPosition breaks ties by index, so at one position the findings about stored rows stay
    // ahead of those about missing rows.
    SortByPosition(findings, [](const QPair<TJobPosition, QString> &f) -> const TJobPosition & { return f.first; });
    for (const auto &finding : findings)
        result.differences << finding.second;
    return result;
}

// Does not look at r.differences, so call it only when that list is empty. The texts go in through
// a single arg call, which keeps a "%2" inside a job name from being taken for a place marker.
QString JobVerifiedText(const QString &job, const TJobVerifyResult &r)
{
    return QStringLiteral("ok: job %1: %2, %3 at %4; the stored figures are what the ledger and the records add up "
                          "to.")
        .arg(job, Counted(r.events, "event", "events"), Counted(r.placements, "placement", "placements"),
             Counted(r.positions, "position", "positions"));
}

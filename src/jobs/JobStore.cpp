/*
 * Writes a job, its plan and its ledger of events to the archive. ImportPlan replaces the plan as
 * a whole and then makes or enlarges the cables, closures and trays it names, in one transaction.
 * StoreJobEvents takes serialised events and answers one outcome for each, in the order given. On
 * SQLite, TClosureMaker and TPlacementUpdate then derive closures, trays and job_placements from
 * the new events before the commit; on a server, triggers do that. Events are unique by key, so
 * sending them again changes nothing and a failed call can be repeated.
 */
#include "JobStore.h"

#include "ArchiveLedgerTriggers.h"
#include "JobDescriptionStore.h"
#include "JobEvent.h"
#include "JobLedger.h"
#include "JobLookup.h"
#include "JobNames.h"
#include "JobRows.h"
#include "JobSettings.h"
#include "PlanFile.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <optional>

// Were the two to differ, the same first placement in a tray would give it another capacity on a
// server than in an SQLite file.
static_assert(kLedgerTrayCapacity == TJobTray::kDefaultTrayCapacity,
              "the server's ledger makes trays as the program does");

namespace {

QVariant OptionalNumber(const std::optional<double> &value)
{
    // A limit not set is stored as NULL and not as 0, which would be a limit that any positive
    // loss exceeds. The null keeps the type double for the binding.
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

// Qt's SQL drivers bind a null text or byte array as SQL NULL; a name or
// record field not given is stored empty instead.
QVariant Bytes(const QByteArray &bytes)
{
    return bytes.isNull() ? QVariant(QByteArray("")) : QVariant(bytes);
}

QVariant Text(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// Many rows per statement: one round trip to a server for each few dozen
// rows instead of each row.
void InsertRows(TArchiveConnection &c, const QString &head, int columns, const QList<QVariantList> &rows,
                const QString &tail = {})
{
    // 120 rows go out as 50, 50 and 20. Statements are kept by their row count, so a call prepares
    // two at most: one for full blocks and one for the rest. Each row must hold exactly `columns`
    // values in the order of `head`. Without rows nothing is sent.
    constexpr int kRowsPerStatement = 50;
    QString row = QStringLiteral("(?");
    for (int i = 1; i < columns; ++i)
        row += QStringLiteral(", ?");
    row += QLatin1Char(')');
    QHash<qsizetype, QSqlQuery> prepared;
    for (qsizetype start = 0; start < rows.size(); start += kRowsPerStatement) {
        const qsizetype count = qMin<qsizetype>(kRowsPerStatement, rows.size() - start);
        auto it = prepared.find(count);
        if (it == prepared.end()) {
            QStringList marks;
            for (qsizetype i = 0; i < count; ++i)
                marks << row;
            it = prepared.insert(count, c.Prepare(head + QStringLiteral(" VALUES ") + marks.join(QStringLiteral(", "))
                                                  + tail));
        }
        // The statement has one flat run of parameters, so the rows' values are strung together in
        // the same order as the groups of marks.
        QVariantList values;
        values.reserve(count * columns);
        for (qsizetype i = start; i < start + count; ++i)
            values += rows.at(i);
        c.Run(it.value(), values);
    }
}

// Room for the highest fibre named, in whole tubes of 12.
int CableSizeFor(int highestFibre)
{
    // Fibre 12 gives 23 / 12 * 12 = 12, and fibre 13 gives 24 / 12 * 12 = 24, as the integer
    // division drops the remainder. For 0 the formula gives 0 and qMax makes it 12.
    return qMax(12, (highestFibre + 11) / 12 * 12);
}

} // namespace

namespace {

// Positions spliced already whose fibres the new plan changes (or whose
// row it drops): refused, each named, unless the import is forced.
void RefuseChangesToSpliced(TArchiveConnection &c, qint64 jobId, const QString &job,
                            const QHash<TJobPosition, TPlanRow> &before, const QList<TPlanRow> &rows)
{
    // Holds pointers into `rows`, which must stay unchanged while this map is in use.
    QHash<TJobPosition, const TPlanRow *> after;
    for (const TPlanRow &row : rows)
        after.insert(row.position, &row);
    QList<TJobPosition> spliced;
    // Asks for the current placements and not the events, so a splice that was undone does not
    // hold up an import. DISTINCT, because several attempts may lie at one position.
    QSqlQuery placed = c.Exec(QStringLiteral("SELECT DISTINCT closure, tray, slot FROM job_placements WHERE job_id = ?"),
                              {jobId});
    while (placed.next())
        spliced.append({placed.value(0).toString(), placed.value(1).toInt(), placed.value(2).toInt()});
    placed.finish();
    // Sorted, so that the problems are listed by position and not in whatever order the database
    // returns them.
    std::sort(spliced.begin(), spliced.end());
    QStringList changed;
    for (const TJobPosition &position : spliced) {
        // Spliced where the old plan had no row: there are no planned fibres to change, so
        // whatever the new plan says of this position is accepted.
        const auto was = before.constFind(position);
        if (was == before.constEnd())
            continue;
        const TPlanRow *now = after.value(position);
        // Only the fibres are compared. A row that keeps its fibres but changes its type passes,
        // though ImportPlan counts it as changed.
        if (!now)
            changed << QStringLiteral("%1: %2 leaves the plan").arg(position.Text(), was->fibres.Text());
        else if (now->fibres != was->fibres)
            changed << QStringLiteral("%1: %2 becomes %3").arg(position.Text(), was->fibres.Text(), now->fibres.Text());
    }
    if (changed.isEmpty())
        return;
    // Only the message is shortened; the exception carries the full list in `changed`.
    QStringList shown = changed.mid(0, kPlanProblemsListed);
    if (changed.size() > shown.size())
        shown << QStringLiteral("... and %1 more").arg(changed.size() - shown.size());
    throw EPlanChangesSpliced(QStringLiteral("The plan changes the fibres of %1 of the job %2 that %3 spliced already; "
                                             "nothing was imported:\n%4")
                                  .arg(Counted(changed.size(), "position", "positions"), job,
                                       changed.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                                       shown.join(QLatin1Char('\n'))),
                              changed);
}

} // namespace

QString PlanImportText(const TPlanImportResult &r)
{
    return QStringLiteral("%1: %2 added, %3 changed, %4 removed")
        .arg(Counted(r.rows, "row", "rows"), CountText(r.added), CountText(r.changed), CountText(r.removed));
}

// Throws EAppError for a name that cannot be used and otherwise leaves it as it is: trimming
// serves the test for emptiness only. `what` is the noun for the messages, as "job" or "closure".
void CheckJobName(const QString &what, const QString &name)
{
    if (name.trimmed().isEmpty())
        throw EAppError(QStringLiteral("The %1 has no name.").arg(what));
    if (name.size() > 200)
        throw EAppError(QStringLiteral("The %1's name is longer than 200 characters: \"%2\"").arg(what, ShortQuote(name)));
    if (const QString fault = JobNameCharacterFault(name); !fault.isEmpty())
        throw EAppError(QStringLiteral("The %1's name \"%2\" %3.").arg(what, ShortQuote(name), fault));
}

qint64 TJobStore::JobId(const QString &job)
{
    // Throws instead of returning 0, so callers can put the id into their statements without a
    // check.
    const std::optional<TFoundJob> found = FindLiveJob(m_c, job);
    if (!found)
        throw EJobMissing(QStringLiteral("There is no job \"%1\" in %2.").arg(job, m_c.Where()));
    return found->id;
}

void TJobStore::CreateJob(const QString &name, const TAcceptanceLimit &limit)
{
    CheckJobName(QStringLiteral("job"), name);
    TArchiveTransaction transaction(m_c);
    // Names differing only by case would be one job to the person typing.
    if (const std::optional<QString> alike = LiveJobNamedLike(m_c, name))
        throw EAppError(*alike == name
                            ? QStringLiteral("There is a job \"%1\" in %2 already.").arg(name, m_c.Where())
                            : QStringLiteral("There is a job \"%1\" in %2 already, differing from \"%3\" only by "
                                             "case.")
                                  .arg(*alike, m_c.Where(), name));
    m_c.Exec(QStringLiteral("INSERT INTO jobs (name, limit_loss, limit_angle, created_by, created_pc, created_at_ms) "
                            "VALUES (?, ?, ?, ?, ?, ?)"),
             {name, OptionalNumber(limit.loss), OptionalNumber(limit.cleaveAngle), JobTechnician(),
              QSysInfo::machineHostName(), QDateTime::currentMSecsSinceEpoch()});
    transaction.Commit();
}

// Replaces the whole plan: a position missing from `rows` is dropped. The order of steps matters,
// since the old rows must be read and compared before they are deleted, and the descriptions must
// be applied before cables, closures and trays are read back. Each position is expected once in
// `rows`, as the counts depend on it.
TPlanImportResult TJobStore::ImportPlan(const QString &job, const QList<TPlanRow> &rows,
                                        const TPlanImportOptions &options)
{
    TPlanImportResult result;
    result.rows = rows.size();
    TArchiveTransaction transaction(m_c);
    const qint64 jobId = JobId(job);
    // Two imports of one job at once: the second waits for the first, then
    // counts against what it made. (SQLite's write transaction is such a
    // lock already.)
    if (!m_c.IsSqlite())
        m_c.Exec(QStringLiteral("SELECT id FROM jobs WHERE id = ? FOR UPDATE"), {jobId});

    QHash<TJobPosition, TPlanRow> before;
    QSqlQuery old = m_c.Exec(QStringLiteral("SELECT closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b, type "
                                            "FROM job_plan WHERE job_id = ?"),
                             {jobId});
    while (old.next()) {
        TPlanRow row;
        row.position = {old.value(0).toString(), old.value(1).toInt(), old.value(2).toInt()};
        row.fibres = {old.value(3).toString(), old.value(4).toInt(), old.value(5).toString(), old.value(6).toInt()};
        // A stored type that does not read as one counts as a splice, also in the comparison with
        // the new row.
        row.type = PlanTypeOf(old.value(7).toString()).value_or(PlanType::Splice);
        before.insert(row.position, row);
    }
    old.finish();
    for (const TPlanRow &row : rows) {
        const auto it = before.constFind(row.position);
        if (it == before.constEnd())
            ++result.added;
        else if (*it != row)
            ++result.changed;
    }
    // Rows that are not added were found in the old plan, and what remains of that plan is
    // removed. With 10 old rows and 9 new ones of which 2 are added, 7 were found and 3 are
    // removed.
    result.removed = before.size() - (rows.size() - result.added);
    // An import that only adds rows skips the check, as it cannot touch the fibres of a row that
    // was there. With `force` the splices placed already are not looked at.
    if (!options.force && (result.changed > 0 || result.removed > 0))
        RefuseChangesToSpliced(m_c, jobId, job, before, rows);

    // Unchanged rows are deleted and written again too. The old plan is lost only with the commit
    // at the end, so an error thrown further down must not be swallowed here.
    m_c.Exec(QStringLiteral("DELETE FROM job_plan WHERE job_id = ?"), {jobId});
    QList<QVariantList> values;
    values.reserve(rows.size());
    // One pass over the rows gathers what the tables must have room for: the highest fibre by
    // cable, and the highest slot by closure and tray.
    QHash<QString, int> highestFibre;
    QHash<QPair<QString, int>, int> highestSlot;
    QStringList closures;
    for (const TPlanRow &row : rows) {
        const TJobPosition &p = row.position;
        const TFibrePair &f = row.fibres;
        values.append({jobId, p.closure, p.tray, p.slot, Text(f.cableA), f.fibreA, Text(f.cableB), f.fibreB,
                       PlanTypeText(row.type)});
        // Both ends count, each for its own cable: K1:5 > K2:17 asks for 5 fibres in K1 and 17 in
        // K2. An end without a cable is skipped, or a cable with no name would be made.
        for (const auto &[cable, fibre] : {std::pair{f.cableA, f.fibreA}, std::pair{f.cableB, f.fibreB}})
            if (!cable.isEmpty())
                highestFibre[cable] = qMax(highestFibre.value(cable), fibre);
        int &slot = highestSlot[{p.closure, p.tray}];
        slot = qMax(slot, p.slot);
        // Drops repeats in a row only, which keeps the list short for a plan sorted by closure.
        // C1, C1, C2, C1 leaves C1, C2, C1, and removeDuplicates below makes C1, C2 of it.
        if (closures.isEmpty() || closures.last() != p.closure)
            closures << p.closure;
    }
    InsertRows(m_c,
               QStringLiteral("INSERT INTO job_plan (job_id, closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b, type)"),
               9, values);

    // The cables and closures described with the plan, checked against its
    // new rows; then cables with room for every fibre named (a count the
    // office gave is never grown: such a plan is refused above, or here).
    TJobDescriptionStore descriptions(m_c);
    // Comes before the tables are read below, so that a cable or closure described here is found
    // there and not made a second time with default values.
    result.cablesAdded += descriptions.ApplyCables(jobId, job, options.cables, true);
    result.closuresAdded += descriptions.ApplyClosures(jobId, job, options.closures, true);
    QHash<QString, int> cables;
    QSqlQuery existing = m_c.Exec(QStringLiteral("SELECT name, fibre_count, fibre_count_set FROM job_cables WHERE job_id = ?"),
                                  {jobId});
    // Cables whose fibre count was given and must not grow.
    QSet<QString> countSet;
    while (existing.next()) {
        cables.insert(existing.value(0).toString(), existing.value(1).toInt());
        if (existing.value(2).toInt() != 0)
            countSet.insert(existing.value(0).toString());
    }
    existing.finish();
    // With a given count of 24, a plan naming fibre 30 stops here. Without one, the same cable
    // would be enlarged to 36 in the next loop.
    for (auto it = highestFibre.cbegin(); it != highestFibre.cend(); ++it)
        if (countSet.contains(it.key()) && cables.value(it.key()) < it.value())
            throw EAppError(QStringLiteral("The plan names fibre %1 of the cable %2, which has %3 fibres; nothing was "
                                           "imported.")
                                .arg(it.value())
                                .arg(it.key())
                                .arg(cables.value(it.key())));
    QList<QVariantList> newCables;
    // A cable not known yet gets tubes of 12 and the TIA-598 colours. A known one only ever grows:
    // 24 fibres become 36 for fibre 30, while a cable of 48 is left alone.
    for (auto it = highestFibre.cbegin(); it != highestFibre.cend(); ++it) {
        const auto have = cables.constFind(it.key());
        if (have == cables.constEnd())
            newCables.append({jobId, it.key(), CableSizeFor(it.value()), 12, ColourSchemeText(ColourScheme::Tia598)});
        else if (*have < it.value())
            m_c.Exec(QStringLiteral("UPDATE job_cables SET fibre_count = ? WHERE job_id = ? AND name = ?"),
                     {CableSizeFor(it.value()), jobId, it.key()});
    }
    InsertRows(m_c, QStringLiteral("INSERT INTO job_cables (job_id, name, fibre_count, fibres_per_tube, colour_scheme)"),
               5, newCables);
    // Added to what ApplyCables counted, so the result covers both described cables and those made
    // from the plan's rows.
    result.cablesAdded += static_cast<int>(newCables.size());

    // Closures, and trays with room for every slot named.
    QSet<QString> knownClosures;
    QSqlQuery closureRows = m_c.Exec(QStringLiteral("SELECT name FROM job_closures WHERE job_id = ?"), {jobId});
    while (closureRows.next())
        knownClosures.insert(closureRows.value(0).toString());
    closureRows.finish();
    closures.removeDuplicates();
    QList<QVariantList> newClosures;
    for (const QString &closure : closures)
        if (!knownClosures.contains(closure))
            newClosures.append({jobId, closure, Text(QString())});
    InsertRows(m_c, QStringLiteral("INSERT INTO job_closures (job_id, name, location)"), 3, newClosures);
    result.closuresAdded += static_cast<int>(newClosures.size());

    QHash<QPair<QString, int>, int> trays;
    QSqlQuery trayRows = m_c.Exec(QStringLiteral("SELECT closure, number, capacity FROM job_trays WHERE job_id = ?"),
                                  {jobId});
    while (trayRows.next())
        trays.insert({trayRows.value(0).toString(), trayRows.value(1).toInt()}, trayRows.value(2).toInt());
    trayRows.finish();
    QList<QVariantList> newTrays;
    // A tray is changed only when its highest slot does not fit. One smaller than the default that
    // still has room for its slots keeps its capacity; one that must grow gets at least the
    // default.
    for (auto it = highestSlot.cbegin(); it != highestSlot.cend(); ++it) {
        const int capacity = qMax(TJobTray::kDefaultTrayCapacity, it.value());
        const auto have = trays.constFind(it.key());
        if (have == trays.constEnd())
            newTrays.append({jobId, it.key().first, it.key().second, capacity});
        else if (*have < it.value())
            m_c.Exec(QStringLiteral("UPDATE job_trays SET capacity = ? WHERE job_id = ? AND closure = ? AND number = ?"),
                     {capacity, jobId, it.key().first, it.key().second});
    }
    InsertRows(m_c, QStringLiteral("INSERT INTO job_trays (job_id, closure, number, capacity)"), 4, newTrays);
    // Until here the import can still fail as a whole; the new plan and all that was made for it
    // become valid together.
    transaction.Commit();
    return result;
}

namespace {

struct TJobRow
{
    qint64 id = 0; // 0: no such job
    TAcceptanceLimit limit;
};

// "estimation_loss = excluded.estimation_loss, ...".
QString Assignments()
{
    // Built from the same list of names as the columns of the insert, so both halves of the upsert
    // cover the same fields. Update binds the judged values one by one and must follow that list
    // in order and number.
    QStringList assignments;
    for (const QString &name : JudgedRecordColumnNames())
        assignments << QStringLiteral("%1 = excluded.%1").arg(name);
    return assignments.join(QStringLiteral(", "));
}

// Keeps job_placements what the ledger adds up to, a record at a time: its
// events are folded again (they may have come in any order, and an undo
// may name any of them), and the record where they leave it is judged by
// its own limits and the job's.
class TPlacementUpdate
{
public:
    // Prepares its statements once, as Update runs them for every changed record. Undo events are
    // left out of m_events and fetched by m_undone through the batches that touch the record,
    // because an undo names a batch. The connection must outlive this object.
    explicit TPlacementUpdate(TArchiveConnection &c)
        : m_c(c),
          m_events(c.Prepare(QStringLiteral("SELECT %1 FROM job_events e WHERE e.job_id = ? AND e.record_key = ? "
                                            "AND e.kind <> 'undo' ORDER BY e.at_ms, e.id")
                                 .arg(JobEventColumns()))),
          m_undone(c.Prepare(QStringLiteral("SELECT u.batch_key FROM job_events u WHERE u.job_id = ? AND u.kind = "
                                            "'undo' AND u.batch_key IN (SELECT e.batch_key FROM job_events e WHERE "
                                            "e.job_id = ? AND e.record_key = ?)"))),
          m_record(c.Prepare(QStringLiteral("SELECT %1 FROM records r JOIN record_data d ON d.record_id = r.id "
                                            "WHERE r.record_key = ?")
                                 .arg(JudgedRecordColumns(QStringLiteral("d"))))),
          m_remove(c.Prepare(QStringLiteral("DELETE FROM job_placements WHERE job_id = ? AND record_key = ?"))),
          m_where(c.Prepare(QStringLiteral(
              "SELECT closure, tray, slot FROM job_placements WHERE job_id = ? AND record_key = ?"))),
          // SortAttemptsNewestFirst's order, in SQL: the newest by the
          // record's own date-time (none counts as the oldest), then the
          // one placed later, then the larger event key.
          m_newest(c.Prepare(QStringLiteral(
              "UPDATE job_placements SET newest = CASE WHEN record_key = (SELECT n.record_key FROM job_placements n "
              "WHERE n.job_id = ? AND n.closure = ? AND n.tray = ? AND n.slot = ? ORDER BY (n.record_time_ms IS NULL), "
              "n.record_time_ms DESC, n.placed_at_ms DESC, n.event_key DESC LIMIT 1) THEN 1 ELSE 0 END "
              "WHERE job_id = ? AND closure = ? AND tray = ? AND slot = ?"))),
          m_put(c.Prepare(QStringLiteral(
              "INSERT INTO job_placements (job_id, record_key, closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b, "
              "event_key, placed_at_ms, technician, source_pc, record_name, record_date_time, record_file_name, "
              "record_time_ms, record_archived, %1, result, splicer, newest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0) "
              "ON CONFLICT (job_id, record_key) DO UPDATE SET closure = excluded.closure, tray = excluded.tray, "
              "slot = excluded.slot, cable_a = excluded.cable_a, fibre_a = excluded.fibre_a, cable_b = "
              "excluded.cable_b, fibre_b = excluded.fibre_b, event_key = excluded.event_key, placed_at_ms = "
              "excluded.placed_at_ms, technician = excluded.technician, source_pc = excluded.source_pc, record_name = "
              "excluded.record_name, record_date_time = excluded.record_date_time, record_file_name = "
              "excluded.record_file_name, record_time_ms = excluded.record_time_ms, record_archived = "
              "excluded.record_archived, %2, result = excluded.result, splicer = excluded.splicer, newest = 0")
                          .arg(JudgedRecordColumnNames().join(QStringLiteral(", ")), Assignments())))
    {
    }
    ~TPlacementUpdate()
    {
        // Leaves no statement active on the connection; StoreEventsOnce destroys this object
        // before it commits for that reason.
        for (QSqlQuery *q : {&m_events, &m_undone, &m_record, &m_remove, &m_where, &m_newest, &m_put})
            q->finish();
    }

    void Update(const TJobRow &job, const QByteArray &recordKey)
    {
        // The record's full history in this job is read each time, not just the new event. An
        // event that arrives late but happened earlier thus takes its place by at_ms, with the
        // event id deciding between equal times.
        QList<TJobEvent> events;
        m_c.Run(m_events, {job.id, recordKey});
        while (m_events.next())
            events.append(JobEventOf(m_events));
        m_events.finish();
        // The job's id is bound twice, for the undo events and for the inner query that finds the
        // record's batches.
        m_c.Run(m_undone, {job.id, job.id, recordKey});
        while (m_undone.next()) {
            // Only the kind and the batch are filled in, and undos come after all other events.
            // The fold therefore has to match an undo by its batch and cannot go by its time.
            TJobEvent undo;
            undo.kind = JobEventKind::Undo;
            undo.batch = m_undone.value(0).toByteArray();
            events.append(undo);
        }
        m_undone.finish();
        const QList<TPlacement> placed = CurrentPlacements(events);
        // Read before the row is written or removed, since afterwards the position the record came
        // from would be lost.
        const std::optional<TJobPosition> before = Where(job.id, recordKey);
        // Everything that placed the record was undone or it was taken out. Its row goes, and an
        // older attempt at the position it left may now be the newest.
        if (placed.isEmpty()) {
            m_c.Run(m_remove, {job.id, recordKey});
            if (before)
                MarkNewest(job.id, *before);
            return;
        }
        const TPlacement &p = placed.first();
        m_c.Run(m_record, {recordKey});
        // A record the archive does not hold cannot be judged. Records never
        // change once archived, so what is read now stays true.
        const bool archived = m_record.next();
        // Without an archived record the fields are empty and are judged as such; record_archived
        // 0 tells this case from a record that merely lacks figures.
        const TCdtInfo fields = archived ? JudgedRecordOf(m_record, 0) : TCdtInfo();
        m_record.finish();
        // A date-time that does not parse is stored as NULL and ranks behind every attempt that
        // has one.
        const std::optional<QDateTime> time = ParseRecordTime(p.record.dateTime);
        const TJobPosition &at = p.point.position;
        const TFibrePair &f = p.point.fibres;
        m_c.Run(m_put, {job.id, recordKey, at.closure, at.tray, at.slot, Text(f.cableA), f.fibreA, Text(f.cableB),
                        f.fibreB, Bytes(p.eventId), p.atMs, Text(p.technician), Text(p.pc), Bytes(p.record.name),
                        Bytes(p.record.dateTime), Bytes(p.record.fileName),
                        time ? QVariant(time->toMSecsSinceEpoch()) : QVariant(QMetaType::fromType<qlonglong>()),
                        archived ? 1 : 0, Bytes(fields.EstimationLoss), Bytes(fields.LossThreshold),
                        Bytes(fields.LeftFiberCleaveAngle), Bytes(fields.RightFiberCleaveAngle),
                        Bytes(fields.CleaveAngleThreshold), JudgementWord(JudgeSplice(fields, job.limit).Result),
                        Text(p.splicer)});
        // Needed even if the record stayed where it was, because the upsert has just set its
        // newest to 0.
        MarkNewest(job.id, at);
        // A move from S5 to S6 changes two positions: S6 gains an attempt, and S5 may have to fall
        // back to an earlier one.
        if (before && *before != at)
            MarkNewest(job.id, *before);
    }

    // The records an action placed, moved or took out.
    QList<QByteArray> RecordsOf(qint64 jobId, const QByteArray &batch)
    {
        // Empty when an undo is stored ahead of the events it undoes. Nothing is lost by that:
        // once those events arrive, Update finds the undo through their batch.
        QSqlQuery query = m_c.Exec(QStringLiteral("SELECT DISTINCT record_key FROM job_events WHERE job_id = ? AND "
                                                  "batch_key = ? AND kind <> 'undo'"),
                                   {jobId, batch});
        QList<QByteArray> keys;
        while (query.next())
            keys << query.value(0).toByteArray();
        return keys;
    }

private:
    TArchiveConnection &m_c;
    // Which attempt is the newest at a position it was or is at.
    void MarkNewest(qint64 jobId, const TJobPosition &at)
    {
        // The position is bound twice, to pick the newest and to name the rows to update. All rows
        // there are set in one statement, so one of them gets 1 and the others 0; with no rows
        // left it does nothing.
        m_c.Run(m_newest, {jobId, at.closure, at.tray, at.slot, jobId, at.closure, at.tray, at.slot});
    }
    std::optional<TJobPosition> Where(qint64 jobId, const QByteArray &recordKey)
    {
        m_c.Run(m_where, {jobId, recordKey});
        // Stays empty when the record has no current placement in this job, as at its first one.
        std::optional<TJobPosition> at;
        if (m_where.next())
            at = TJobPosition{m_where.value(0).toString(), m_where.value(1).toInt(), m_where.value(2).toInt()};
        m_where.finish();
        return at;
    }

    QSqlQuery m_events, m_undone, m_record, m_remove, m_where, m_newest, m_put;
};

// Where a placement names a closure and a tray the job lacks, they are
// made (a tray with room for the slot), event by event as the server's
// trigger does: the first placement in a new tray sizes it.
class TClosureMaker
{
public:
    explicit TClosureMaker(TArchiveConnection &c)
        : m_c(c),
          m_closure(c.Prepare(QStringLiteral(
              "INSERT INTO job_closures (job_id, name, location) VALUES (?, ?, '') ON CONFLICT DO NOTHING"))),
          m_tray(c.Prepare(QStringLiteral(
              "INSERT INTO job_trays (job_id, closure, number, capacity) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING")))
    {
    }
    ~TClosureMaker()
    {
        m_closure.finish();
        m_tray.finish();
    }
    void Make(qint64 jobId, const TJobPosition &p)
    {
        m_c.Run(m_closure, {jobId, p.closure});
        // A tray that exists is left as it is, even if the slot lies beyond its capacity; unlike
        // ImportPlan, this does not enlarge one.
        m_c.Run(m_tray, {jobId, p.closure, p.tray, qMax(TJobTray::kDefaultTrayCapacity, p.slot)});
    }

private:
    TArchiveConnection &m_c;
    QSqlQuery m_closure, m_tray;
};

// On a server the triggers of job_events (ArchiveLedgerTriggers) write
// every row the events make, as the tables' owner: the program only adds
// events there, so that a crew needs no grant on those rows. An SQLite
// file has one user, and the program does the same work itself.
QList<TStored> StoreEventsOnce(TArchiveConnection &c, const QList<QByteArray> &events)
{
    // Each event starts as a duplicate and is changed only when it is refused or its row goes in,
    // so results match the events by index.
    QList<TStored> results(events.size(), TStored{StoreOutcome::Duplicate, {}});
    TArchiveTransaction transaction(c);
    QHash<QString, TJobRow> jobs;
    QSqlQuery insert = c.Prepare(QStringLiteral(
        "INSERT INTO job_events (event_key, job_id, kind, closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b, "
        "record_key, record_name, record_date_time, record_file_name, batch_key, technician, source_pc, at_ms, "
        "stored_at_ms, splicer) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (event_key) DO NOTHING"));
    // The records whose placement the new events change, in order.
    QList<QPair<QString, QByteArray>> changed;
    // Several events of one call may touch the same record; the set lets it into the list once, so
    // that it is folded once.
    QSet<QPair<QString, QByteArray>> changedSet;
    std::optional<TPlacementUpdate> update;
    std::optional<TClosureMaker> closures;
    // Which job holds a record, where it is another than the event's; and
    // the records this call places, which job_placements shows only once
    // they are folded at its end.
    std::optional<QSqlQuery> otherJob;
    QHash<QByteArray, QString> placedNow;
    // On a server these stay empty, and the tests of `update` and `otherJob` below skip the work
    // that its triggers do.
    if (c.IsSqlite()) {
        update.emplace(c);
        closures.emplace(c);
        otherJob.emplace(c.Prepare(QStringLiteral("SELECT j.name FROM job_placements p JOIN jobs j ON j.id = p.job_id "
                                                  "WHERE p.record_key = ? AND p.job_id <> ? LIMIT 1")));
    }
    // One time of storing for the whole call. It is kept apart from atMs, the event's own time, by
    // which events are folded.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qsizetype i = 0; i < events.size(); ++i) {
        TJobEvent e;
        // Bytes that do not read as an event, or names that are not allowed, refuse that event
        // only. Errors of the database arise outside this block and end the whole call.
        try {
            e = TJobEvent::FromBytes(events.at(i));
            CheckJobName(QStringLiteral("job"), e.job);
            if (e.kind == JobEventKind::Place || e.kind == JobEventKind::Move) {
                CheckJobName(QStringLiteral("closure"), e.point.position.closure);
                // An empty cable is allowed in an event, and CheckJobName would refuse it. It is
                // therefore called only for a name that is too long.
                for (const QString &cable : {e.point.fibres.cableA, e.point.fibres.cableB})
                    if (cable.size() > 200)
                        CheckJobName(QStringLiteral("cable"), cable);
            }
        } catch (const EAppError &error) {
            results[i] = TStored{StoreOutcome::Refused, error.message()};
            continue;
        }
        // Jobs are looked up once per call, and a job that is not found is remembered as well,
        // with the id 0. Many events for a missing job cost one query.
        auto job = jobs.find(e.job);
        if (job == jobs.end()) {
            TJobRow row;
            // A retired job counts as missing, so events that still arrive for it are refused.
            QSqlQuery read = c.Exec(QStringLiteral("SELECT id, limit_loss, limit_angle FROM jobs WHERE name = ? AND retired_at_ms IS NULL"), {e.job});
            if (read.next())
                row = {read.value(0).toLongLong(), {OptionalDouble(read.value(1)), OptionalDouble(read.value(2))}};
            job = jobs.insert(e.job, row);
        }
        if (job->id == 0) {
            results[i] = TStored{StoreOutcome::Refused,
                                 QStringLiteral("there is no job \"%1\" in %2").arg(e.job, c.Where())};
            continue;
        }
        if (otherJob && (e.kind == JobEventKind::Place || e.kind == JobEventKind::Move)) {
            // One record, one job (on a server, its trigger job_event_one_job).
            QString holder = placedNow.value(e.record.key);
            // Records placed earlier in this call are not in job_placements yet. If one event
            // places R7 in job A and the next places it in job B, placedNow gives A and the second
            // is refused. Only a record not seen in this call needs the query, which looks at
            // other jobs alone.
            if (holder.isEmpty()) {
                c.Run(*otherJob, {Bytes(e.record.key), job->id});
                if (otherJob->next())
                    holder = otherJob->value(0).toString();
                otherJob->finish();
            } else if (holder == e.job) {
                holder.clear();
            }
            if (!holder.isEmpty()) {
                results[i] = TStored{StoreOutcome::Refused, QStringLiteral("the record %1 is placed in the job \"%2\"")
                                                                .arg(ShowText(e.record.name), holder)};
                continue;
            }
        }
        const TJobPosition &p = e.point.position;
        const TFibrePair &f = e.point.fibres;
        c.Run(insert, {Bytes(e.id), job->id, JobEventKindText(e.kind), Text(p.closure), p.tray, p.slot,
                       Text(f.cableA), f.fibreA, Text(f.cableB), f.fibreB, Bytes(e.record.key), Bytes(e.record.name),
                       Bytes(e.record.dateTime), Bytes(e.record.fileName), Bytes(e.batch), Text(e.technician),
                       Text(e.pc), e.atMs, now, Text(e.splicer)});
        // No row went in, so the event's key is stored already: the outcome stays Duplicate, and
        // the placements need no new fold for it.
        if (insert.numRowsAffected() <= 0)
            continue;
        results[i].outcome = StoreOutcome::Stored;
        if (!update)
            continue;
        // An undo can affect every record of its batch, any other event just the record it names.
        const QList<QByteArray> records =
            e.kind == JobEventKind::Undo ? update->RecordsOf(job->id, e.batch) : QList<QByteArray>{e.record.key};
        for (const QByteArray &key : records)
            if (!changedSet.contains({e.job, key})) {
                changedSet.insert({e.job, key});
                changed.append({e.job, key});
            }
        if (e.kind == JobEventKind::Place || e.kind == JobEventKind::Move)
            placedNow.insert(e.record.key, e.job);
        // An event without a position set has no closure or tray to make.
        if ((e.kind == JobEventKind::Place || e.kind == JobEventKind::Move) && p.IsSet())
            closures->Make(job->id, p);
    }
    insert.finish();
    if (otherJob)
        otherJob->finish();
    // Waits until all events of the call are in job_events, so that each record is folded over its
    // complete history, whatever order the events came in.
    if (update)
        for (const auto &[job, key] : changed)
            update->Update(jobs.value(job), key);
    // Destroying both finishes their prepared statements, which must be over before the
    // transaction commits.
    closures.reset();
    update.reset();
    transaction.Commit();
    return results;
}

// Two PCs storing a job's events at once: the server may pick one to give
// way (a deadlock between two jobs' ledger locks); it tries again after a
// short, varied pause that lets the other finish.
QList<TStored> StoreEventsWithRetries(TArchiveConnection &c, const QList<QByteArray> &events)
{
    constexpr int kContentionAttempts = 5;
    // Each round runs the whole batch again in a new transaction and builds its results afresh.
    // The pause grows with the round, from 20 to 99 ms after the first up to 20 to 339 ms after
    // the fourth; a fifth contention is passed on to the caller.
    for (int attempt = 1;; ++attempt) {
        try {
            return StoreEventsOnce(c, events);
        } catch (const EArchiveContention &) {
            if (attempt == kContentionAttempts)
                throw;
            QThread::msleep(20 + QRandomGenerator::global()->bounded(80 * attempt));
        }
    }
}

} // namespace

// Answers one outcome per event, in the order given. Only EArchiveRefused becomes an outcome here;
// other errors, a lasting contention among them, reach the caller.
QList<TStored> StoreJobEvents(TArchiveConnection &connection, const QList<QByteArray> &events)
{
    try {
        return StoreEventsWithRetries(connection, events);
    } catch (const EArchiveRefused &refused) {
        // A single event needs no second try, as it is known to be the one refused. With more,
        // control falls through to the loop.
        if (events.size() == 1)
            return {TStored{StoreOutcome::Refused, refused.message()}};
    }
    // One event the archive will not take failed them all: each alone, so
    // that only that one is refused.
    QList<TStored> results;
    // Each event now has its own transaction: of 30 events with one refused, the other 29 can
    // still be stored. Should another error end the loop midway, those committed stay, and sending
    // the list again reports them as duplicates.
    for (const QByteArray &event : events) {
        try {
            results += StoreEventsWithRetries(connection, {event});
        } catch (const EArchiveRefused &refused) {
            results.append(TStored{StoreOutcome::Refused, refused.message()});
        }
    }
    return results;
}

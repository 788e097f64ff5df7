/*
 * Reads jobs from the archive with SQL and turns the rows into the listings, definitions,
 * attempts, counts and ledger entries the job code works on. A definition comes first:
 * ReadPositions takes one from its source, hands it to Attempts, which needs its name and limit,
 * and lets PositionStates join the two. Counts takes a shorter way and has the database group the
 * positions by the judgements stored with them. The queries here share the connection m_c and
 * their values are taken by column number, so a SELECT list and the code reading it have to change
 * together.
 */
#include "ArchiveJobSource.h"

#include "ArchiveSchema.h"
#include "ClosureAcceptance.h"
#include "JobAdmin.h"
#include "JobLookup.h"
#include "JobRows.h"
#include "JobStore.h"
#include "JobTraceStore.h"

#include <QSqlQuery>

#include <algorithm>

// Works on any TJobSource, not just the archive. The closure is passed on to all three steps, so
// the plan rows, the attempts and the states are narrowed alike. `definition` may be null;
// otherwise it receives the very definition the states were made from, which spares the caller a
// second read.
QList<TPositionState> ReadPositions(TJobSource &source, const QString &job, const QString &closure,
                                    TJobDefinition *definition)
{
    const TJobDefinition read = source.Definition(job, closure);
    const QList<TPositionState> states = PositionStates(read, source.Attempts(read, closure), closure);
    if (definition)
        *definition = read;
    return states;
}

QList<TJobListing> TArchiveJobSource::Jobs()
{
    // The two counts are subqueries rather than joins because joined rows would multiply: a job
    // with 48 plan rows and 3 closures would count 144 of each. Their order is that of the last
    // two values given to TJobListing below.
    QSqlQuery query = m_c.Exec(QStringLiteral(
        "SELECT j.name, j.limit_loss, j.limit_angle, "
        "(SELECT COUNT(*) FROM job_plan p WHERE p.job_id = j.id), "
        "(SELECT COUNT(*) FROM job_closures c WHERE c.job_id = j.id) FROM jobs j WHERE j.retired_at_ms IS NULL"));
    QList<TJobListing> jobs;
    while (query.next())
        jobs.append(TJobListing{query.value(0).toString(),
                                {OptionalDouble(query.value(1)), OptionalDouble(query.value(2))},
                                query.value(3).toLongLong(),
                                query.value(4).toLongLong()});
    // Sorted by CompareNames here rather than by ORDER BY, so the order does not hang on the
    // database's collation.
    std::sort(jobs.begin(), jobs.end(),
              [](const TJobListing &a, const TJobListing &b) { return CompareNames(a.name, b.name) < 0; });
    return jobs;
}

// Builds the definition table by table, finishing each query before the next one starts on the
// same connection. `onlyClosure` narrows the plan rows alone: cables, closures and trays are read
// for the whole job. Throws EJobMissing when FindLiveJob finds nothing.
TJobDefinition TArchiveJobSource::Definition(const QString &job, const QString &onlyClosure)
{
    TJobDefinition d;
    const std::optional<TFoundJob> found = FindLiveJob(m_c, job);
    if (!found)
        throw EJobMissing(QStringLiteral("There is no job \"%1\" in %2.").arg(job, m_c.Where()));
    d.name = found->name; // as the archive spells it: events name the job so
    const qint64 id = found->id;
    QSqlQuery header = m_c.Exec(QStringLiteral("SELECT limit_loss, limit_angle FROM jobs WHERE id = ?"), {id});
    header.next();
    d.limit = {OptionalDouble(header.value(0)), OptionalDouble(header.value(1))};
    header.finish();

    QSqlQuery cables = m_c.Exec(QStringLiteral("SELECT name, fibre_count, fibres_per_tube, colour_scheme, colours, "
                                               "cable_type, maker, fibre_count_set, a_end FROM job_cables WHERE job_id = ?"),
                                {id});
    while (cables.next()) {
        // A colour scheme word that ColourSchemeOf does not know reads as TIA-598 instead of
        // failing the whole definition.
        TJobCable cable{cables.value(0).toString(), cables.value(1).toInt(), cables.value(2).toInt(),
                        ColourSchemeOf(cables.value(3).toString()).value_or(ColourScheme::Tia598)};
        cable.colours = ColourTableOf(cables.value(4).toString());
        cable.type = cables.value(5).toString();
        cable.maker = cables.value(6).toString();
        cable.fibreCountSet = cables.value(7).toInt() != 0;
        cable.aEnd = cables.value(8).toString();
        d.cables.append(std::move(cable));
    }
    cables.finish();
    std::sort(d.cables.begin(), d.cables.end(),
              [](const TJobCable &a, const TJobCable &b) { return CompareNames(a.name, b.name) < 0; });

    QSqlQuery closures = m_c.Exec(QStringLiteral("SELECT name, location, latitude, longitude, make, model, distance_m "
                                                 "FROM job_closures WHERE job_id = ?"),
                                  {id});
    while (closures.next()) {
        TJobClosure closure{closures.value(0).toString(), closures.value(1).toString(), {}};
        closure.latitude = OptionalDouble(closures.value(2));
        closure.longitude = OptionalDouble(closures.value(3));
        closure.make = closures.value(4).toString();
        closure.model = closures.value(5).toString();
        closure.distanceM = OptionalDouble(closures.value(6));
        d.closures.append(std::move(closure));
    }
    closures.finish();
    std::sort(d.closures.begin(), d.closures.end(),
              [](const TJobClosure &a, const TJobClosure &b) { return CompareNames(a.name, b.name) < 0; });
    d.Index();
    QSqlQuery trays = m_c.Exec(
        QStringLiteral("SELECT closure, number, capacity FROM job_trays WHERE job_id = ? ORDER BY number"), {id});
    // A large job has thousands of trays: each finds its closure by name
    // once rather than by looking at every closure.
    QHash<QString, qsizetype> closureAt;
    // The map holds indexes into d.closures, so it has to be filled after the sort above; sorting
    // or inserting closures later would send trays to the wrong one.
    for (qsizetype i = 0; i < d.closures.size(); ++i)
        closureAt.insert(d.closures.at(i).name, i);
    while (trays.next()) {
        // The name must match exactly, and a tray whose closure is not among the job's closures is
        // passed over. As the rows come by number, each closure's trays end up in ascending order.
        const auto it = closureAt.constFind(trays.value(0).toString());
        if (it != closureAt.constEnd())
            d.closures[*it].trays.append(TJobTray{trays.value(1).toInt(), trays.value(2).toInt()});
    }
    trays.finish();

    QString planSql = QStringLiteral("SELECT closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b, type "
                                     "FROM job_plan WHERE job_id = ?");
    QVariantList values{id};
    if (!onlyClosure.isEmpty()) {
        planSql += QStringLiteral(" AND closure = ?");
        values << onlyClosure;
        // With one closure's rows alone, an empty d.plan could mean an unplanned closure or a job
        // without any plan. This looks for a plan row anywhere in the job to tell the two apart.
        d.planned = m_c.Scalar(QStringLiteral("SELECT 1 FROM job_plan WHERE job_id = ? LIMIT 1"), {id}).isValid();
    }
    QSqlQuery plan = m_c.Exec(planSql, values);
    while (plan.next()) {
        TPlanRow row;
        row.position = {plan.value(0).toString(), plan.value(1).toInt(), plan.value(2).toInt()};
        row.fibres = {plan.value(3).toString(), plan.value(4).toInt(), plan.value(5).toString(), plan.value(6).toInt()};
        // An unknown type word is taken as a plain splice, as in Counts, so both read the same
        // plan row alike.
        row.type = PlanTypeOf(plan.value(7).toString()).value_or(PlanType::Splice);
        d.plan.append(row);
    }
    plan.finish();
    SortByPosition(d.plan);
    // Index ran before the trays and the plan were there; it runs again now that they are in place
    // and the plan is sorted.
    d.Index();
    return d;
}

// Reads the placements of the job, or of one closure, in no set order, since the query has no
// ORDER BY. The job is looked up by job.name and each attempt is judged against job.limit, so the
// definition must be filled in before it is passed.
QList<TAttempt> TArchiveJobSource::Attempts(const TJobDefinition &job, const QString &closure)
{
    const qint64 id = TJobStore(m_c).JobId(job.name);
    QString sql = QStringLiteral("SELECT x.closure, x.tray, x.slot, x.cable_a, x.fibre_a, x.cable_b, x.fibre_b, "
                                 "x.record_key, x.record_name, x.record_date_time, x.record_file_name, x.technician, "
                                 "x.source_pc, x.placed_at_ms, x.event_key, x.record_time_ms, x.record_archived, "
                                 "x.splicer, %1 "
                                 "FROM job_placements x WHERE x.job_id = ?")
                      .arg(JudgedRecordColumns(QStringLiteral("x")));
    // The values are bound in the order of the question marks: the job's id first, then the
    // closure when its condition is added.
    QVariantList values{id};
    if (!closure.isEmpty()) {
        sql += QStringLiteral(" AND x.closure = ?");
        values << closure;
    }
    QSqlQuery query = m_c.Exec(sql, values);
    QList<TAttempt> attempts;
    while (query.next()) {
        TAttempt a;
        TPlacement &p = a.placement;
        p.point.position = {query.value(0).toString(), query.value(1).toInt(), query.value(2).toInt()};
        p.point.fibres = {query.value(3).toString(), query.value(4).toInt(), query.value(5).toString(),
                          query.value(6).toInt()};
        p.record = {query.value(7).toByteArray(), query.value(8).toByteArray(), query.value(9).toByteArray(),
                    query.value(10).toByteArray()};
        p.technician = query.value(11).toString();
        p.pc = query.value(12).toString();
        p.atMs = query.value(13).toLongLong();
        p.eventId = query.value(14).toByteArray();
        // A NULL time leaves recordTimeMs as it was made, so a record without a known time is not
        // mistaken for one at 0.
        if (!query.value(15).isNull())
            a.recordTimeMs = query.value(15).toLongLong();
        a.archived = query.value(16).toInt() != 0;
        p.splicer = query.value(17).toString();
        // 18 is the number of columns named before %1 in the query (0 to 17), which is where the
        // judged record columns begin. A column added ahead of them moves this number too.
        const TCdtInfo fields = JudgedRecordOf(query, 18);
        a.lossText = fields.EstimationLoss;
        a.lossThresholdText = fields.LossThreshold;
        // Judged afresh from the record's fields and the limit passed in, whereas Counts relies on
        // the result word stored with the placement.
        a.judgement = JudgeSplice(fields, job.limit);
        attempts.append(std::move(a));
    }
    return attempts;
}

// Counts positions by status for each closure without loading plan or attempts. The two halves of
// the query cannot overlap: one takes positions with a placement, the other plan rows without any.
// With 12 planned positions of which 5 are placed, the first half gives 5 and the second 7.
// `total` may be null; the counts are added to what it already holds, so the caller starts it at
// zero.
QList<TClosureCounts> TArchiveJobSource::Counts(const QString &job, TStatusCounts *total)
{
    const qint64 id = TJobStore(m_c).JobId(job);
    const bool hasPlan = m_c.Scalar(QStringLiteral("SELECT 1 FROM job_plan WHERE job_id = ? LIMIT 1"), {id}).isValid();
    // Each position once: its plan row's type (none where the plan has no
    // row) and its newest attempt's judgement as stored (none where nothing
    // is placed), counted by kind; StatusOf makes the status of each kind.
    // The placed positions look their plan row up by its key, the others
    // their placements by job_placements_position: no join without an index.
    QSqlQuery query = m_c.Exec(
        QStringLiteral("SELECT w.closure, p.type, w.result, COUNT(*) FROM job_placements w LEFT JOIN job_plan p ON "
                       "p.job_id = w.job_id AND p.closure = w.closure AND p.tray = w.tray AND p.slot = w.slot "
                       "WHERE w.job_id = ? AND w.newest = 1 GROUP BY w.closure, p.type, w.result "
                       "UNION ALL "
                       "SELECT p.closure, p.type, NULL, COUNT(*) FROM job_plan p WHERE p.job_id = ? AND NOT EXISTS "
                       "(SELECT 1 FROM job_placements x WHERE x.job_id = p.job_id AND x.closure = p.closure AND "
                       "x.tray = p.tray AND x.slot = p.slot) GROUP BY p.closure, p.type"),
        {id, id});
    QHash<QString, TStatusCounts> byClosure;
    while (query.next()) {
        TPlanRow row;
        const bool planned = !query.value(1).isNull();
        row.type = PlanTypeOf(query.value(1).toString()).value_or(PlanType::Splice);
        QList<TAttempt> newest;
        if (!query.value(2).isNull()) {
            newest.append(TAttempt{});
            newest.first().judgement.Result = JudgementOfWord(query.value(2).toString());
        }
        // A null row means the position is off the plan, and hasPlan tells whether there is a plan
        // to be off at all.
        const PositionStatus status = StatusOf(planned ? &row : nullptr, hasPlan, newest);
        TStatusCounts &counts = byClosure[query.value(0).toString()];
        const qint64 n = query.value(3).toLongLong();
        // The whole group is added at once: a row with a count of 5 raises both its status and the
        // positions by 5.
        counts.byStatus[static_cast<size_t>(status)] += n;
        counts.positions += n;
        if (total) {
            total->byStatus[static_cast<size_t>(status)] += n;
            total->positions += n;
        }
    }
    // Each closure is written straight to the slot its rank names. This needs NameRanks to give
    // every key its own number from 0 to size - 1.
    const QHash<QString, int> rank = NameRanks(byClosure.keys());
    QList<TClosureCounts> counts(byClosure.size());
    for (auto it = byClosure.cbegin(); it != byClosure.cend(); ++it)
        counts[rank.value(it.key())] = TClosureCounts{it.key(), it.value()};
    return counts;
}

TJobOtdr TArchiveJobSource::Otdr(const QString &job)
{
    return ReadJobOtdr(m_c, job);
}

// Events of the same millisecond are put in order by their id, so the history reads the same each
// time. The job name set on them is the caller's spelling, not the one the archive holds.
QList<TJobEvent> TArchiveJobSource::Events(const QString &job)
{
    const qint64 id = TJobStore(m_c).JobId(job);
    QSqlQuery query = m_c.Exec(
        QStringLiteral("SELECT %1 FROM job_events e WHERE e.job_id = ? ORDER BY e.at_ms, e.id").arg(JobEventColumns()),
        {id});
    QList<TJobEvent> events;
    while (query.next()) {
        TJobEvent e = JobEventOf(query);
        e.job = job;
        events.append(std::move(e));
    }
    return events;
}

QList<TLedgerEntry> TArchiveJobSource::Ledger(const QString &job)
{
    const qint64 id = TJobStore(m_c).JobId(job);
    // The session user is kept from schema version 7 on.
    const QString dbUser = kArchiveSchemaVersion >= 7 ? QStringLiteral("e.db_user") : QStringLiteral("''");
    QSqlQuery query = m_c.Exec(QStringLiteral("SELECT %1, %2 FROM job_events e WHERE e.job_id = ? ORDER BY e.at_ms, e.id")
                                   .arg(JobEventColumns(), dbUser),
                               {id});
    QList<TLedgerEntry> entries;
    while (query.next()) {
        // The session user is selected right after the event's columns, so its index equals
        // kJobEventColumnCount whatever that count is.
        TLedgerEntry entry{JobEventOf(query), query.value(kJobEventColumnCount).toString()};
        entry.event.job = job;
        entries.append(std::move(entry));
    }
    return entries;
}

QString TArchiveJobSource::LimitsSince(const QString &job)
{
    return LimitsSinceText(TJobAdmin(m_c).LimitsInForce(job));
}

// Adds the acceptance to what TJobAdmin gives: every verdict as an event, and apart from that
// where each judged closure stands now.
TJobCover TArchiveJobSource::Cover(const QString &job)
{
    TJobCover cover = TJobAdmin(m_c).Cover(job);
    cover.acceptanceEvents = ReadAcceptanceEvents(m_c, job);
    cover.acceptance = ReadClosureAcceptances(m_c, job);
    return cover;
}

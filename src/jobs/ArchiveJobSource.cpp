#include "ArchiveJobSource.h"

#include "ArchiveSchema.h"
#include "JobStore.h"

#include <QSqlQuery>

#include <algorithm>

namespace {

std::optional<double> OptionalNumber(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.toDouble();
}

// The record_data columns of the fields a judgement reads, in
// JudgedFields() order.
const QList<QByteArray TCdtInfo::*> &JudgedFields()
{
    static const QList<QByteArray TCdtInfo::*> fields{&TCdtInfo::EstimationLoss, &TCdtInfo::LossThreshold,
                                                      &TCdtInfo::LeftFiberCleaveAngle,
                                                      &TCdtInfo::RightFiberCleaveAngle,
                                                      &TCdtInfo::CleaveAngleThreshold};
    return fields;
}

QString JudgedColumns(const QString &table)
{
    QStringList columns;
    for (QByteArray TCdtInfo::*field : JudgedFields())
        for (int i = 0; i < kCdtParamCount; ++i)
            if (CdtParams[static_cast<size_t>(i)].member == field)
                columns << table + QLatin1Char('.') + ArchiveParamColumn(i);
    return columns.join(QStringLiteral(", "));
}

// The columns every event query starts with, in this order.
const QString kEventColumns = QStringLiteral("e.kind, e.closure, e.tray, e.slot, e.cable_a, e.fibre_a, e.cable_b, "
                                             "e.fibre_b, e.record_key, e.record_name, e.record_date_time, "
                                             "e.record_file_name, e.batch_key, e.technician, e.source_pc, e.at_ms");
constexpr int kEventColumnCount = 16;

TJobEvent EventOf(const QSqlQuery &query)
{
    TJobEvent e;
    e.kind = JobEventKindOf(query.value(0).toString()).value_or(JobEventKind::Place);
    e.point.position = {query.value(1).toString(), query.value(2).toInt(), query.value(3).toInt()};
    e.point.fibres = {query.value(4).toString(), query.value(5).toInt(), query.value(6).toString(),
                      query.value(7).toInt()};
    e.record = {query.value(8).toByteArray(), query.value(9).toByteArray(), query.value(10).toByteArray(),
                query.value(11).toByteArray()};
    e.batch = query.value(12).toByteArray();
    e.technician = query.value(13).toString();
    e.pc = query.value(14).toString();
    e.atMs = query.value(15).toLongLong();
    return e;
}

} // namespace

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
    QSqlQuery query = m_c.Exec(QStringLiteral(
        "SELECT j.name, j.limit_loss, j.limit_angle, "
        "(SELECT COUNT(*) FROM job_plan p WHERE p.job_id = j.id), "
        "(SELECT COUNT(*) FROM job_closures c WHERE c.job_id = j.id) FROM jobs j"));
    QList<TJobListing> jobs;
    while (query.next())
        jobs.append(TJobListing{query.value(0).toString(),
                                {OptionalNumber(query.value(1)), OptionalNumber(query.value(2))},
                                query.value(3).toLongLong(),
                                query.value(4).toLongLong()});
    std::sort(jobs.begin(), jobs.end(),
              [](const TJobListing &a, const TJobListing &b) { return CompareNames(a.name, b.name) < 0; });
    return jobs;
}

TJobDefinition TArchiveJobSource::Definition(const QString &job, const QString &onlyClosure)
{
    TJobDefinition d;
    d.name = job;
    QSqlQuery header = m_c.Exec(QStringLiteral("SELECT id, limit_loss, limit_angle FROM jobs WHERE name = ?"), {job});
    if (!header.next())
        throw EJobMissing(QStringLiteral("There is no job \"%1\" in %2.").arg(job, m_c.Where()));
    const qint64 id = header.value(0).toLongLong();
    d.limit = {OptionalNumber(header.value(1)), OptionalNumber(header.value(2))};
    header.finish();

    QSqlQuery cables = m_c.Exec(
        QStringLiteral("SELECT name, fibre_count, fibres_per_tube, colour_scheme FROM job_cables WHERE job_id = ?"), {id});
    while (cables.next())
        d.cables.append(TJobCable{cables.value(0).toString(), cables.value(1).toInt(), cables.value(2).toInt(),
                                  ColourSchemeOf(cables.value(3).toString()).value_or(ColourScheme::Tia598)});
    cables.finish();
    std::sort(d.cables.begin(), d.cables.end(),
              [](const TJobCable &a, const TJobCable &b) { return CompareNames(a.name, b.name) < 0; });

    QSqlQuery closures = m_c.Exec(QStringLiteral("SELECT name, location FROM job_closures WHERE job_id = ?"), {id});
    while (closures.next())
        d.closures.append(TJobClosure{closures.value(0).toString(), closures.value(1).toString(), {}});
    closures.finish();
    std::sort(d.closures.begin(), d.closures.end(),
              [](const TJobClosure &a, const TJobClosure &b) { return CompareNames(a.name, b.name) < 0; });
    d.Index();
    QSqlQuery trays = m_c.Exec(
        QStringLiteral("SELECT closure, number, capacity FROM job_trays WHERE job_id = ? ORDER BY number"), {id});
    while (trays.next()) {
        const QString closure = trays.value(0).toString();
        for (TJobClosure &c : d.closures)
            if (c.name == closure)
                c.trays.append(TJobTray{trays.value(1).toInt(), trays.value(2).toInt()});
    }
    trays.finish();

    QString planSql = QStringLiteral("SELECT closure, tray, slot, cable_a, fibre_a, cable_b, fibre_b, type "
                                     "FROM job_plan WHERE job_id = ?");
    QVariantList values{id};
    if (!onlyClosure.isEmpty()) {
        planSql += QStringLiteral(" AND closure = ?");
        values << onlyClosure;
        d.planned = m_c.Scalar(QStringLiteral("SELECT 1 FROM job_plan WHERE job_id = ? LIMIT 1"), {id}).isValid();
    }
    QSqlQuery plan = m_c.Exec(planSql, values);
    while (plan.next()) {
        TPlanRow row;
        row.position = {plan.value(0).toString(), plan.value(1).toInt(), plan.value(2).toInt()};
        row.fibres = {plan.value(3).toString(), plan.value(4).toInt(), plan.value(5).toString(), plan.value(6).toInt()};
        row.type = PlanTypeOf(plan.value(7).toString()).value_or(PlanType::Splice);
        d.plan.append(row);
    }
    plan.finish();
    SortByPosition(d.plan);
    d.Index();
    return d;
}

QList<TAttempt> TArchiveJobSource::Attempts(const TJobDefinition &job, const QString &closure)
{
    const qint64 id = TJobStore(m_c).JobId(job.name);
    QList<TJobEvent> events;
    QSqlQuery undone = m_c.Exec(QStringLiteral("SELECT batch_key FROM job_events WHERE job_id = ? AND kind = 'undo'"),
                                {id});
    while (undone.next()) {
        TJobEvent undo;
        undo.kind = JobEventKind::Undo;
        undo.batch = undone.value(0).toByteArray();
        events.append(undo);
    }
    undone.finish();

    // Every event of the records that were ever placed in the closure: a
    // record moved out of it, or into it, counts where it went last.
    QString sql = QStringLiteral("SELECT %1, r.id, %2 "
                                 "FROM job_events e LEFT JOIN records r ON r.record_key = e.record_key "
                                 "LEFT JOIN record_data d ON d.record_id = r.id "
                                 "WHERE e.job_id = ? AND e.kind <> 'undo'")
                      .arg(kEventColumns, JudgedColumns(QStringLiteral("d")));
    QVariantList values{id};
    if (!closure.isEmpty()) {
        sql += QStringLiteral(" AND e.record_key IN (SELECT record_key FROM job_events WHERE job_id = ? AND closure = ?)");
        values << id << closure;
    }
    sql += QStringLiteral(" ORDER BY e.at_ms, e.id");
    QSqlQuery query = m_c.Exec(sql, values);
    // What the archive holds of each record, by its key.
    struct TRecordData
    {
        bool archived = false;
        TCdtInfo fields;
    };
    QHash<QByteArray, TRecordData> data;
    while (query.next()) {
        TJobEvent e = EventOf(query);
        if (!data.contains(e.record.key)) {
            TRecordData &record = data[e.record.key];
            record.archived = !query.value(kEventColumnCount).isNull();
            for (int i = 0; i < JudgedFields().size(); ++i)
                record.fields.*JudgedFields().at(i) = query.value(kEventColumnCount + 1 + i).toByteArray();
        }
        events.append(std::move(e));
    }
    query.finish();

    QList<TAttempt> attempts;
    for (const TPlacement &placement : CurrentPlacements(events)) {
        if (!closure.isEmpty() && placement.point.position.closure != closure)
            continue;
        const TRecordData &record = data[placement.record.key];
        TAttempt attempt;
        attempt.placement = placement;
        attempt.archived = record.archived;
        if (const std::optional<QDateTime> time = ParseRecordTime(placement.record.dateTime))
            attempt.recordTimeMs = time->toMSecsSinceEpoch();
        attempt.lossText = record.fields.EstimationLoss;
        attempt.lossThresholdText = record.fields.LossThreshold;
        attempt.judgement = JudgeSplice(record.fields, job.limit);
        attempts.append(std::move(attempt));
    }
    return attempts;
}

QList<TJobEvent> TArchiveJobSource::Events(const QString &job)
{
    const qint64 id = TJobStore(m_c).JobId(job);
    QSqlQuery query = m_c.Exec(
        QStringLiteral("SELECT %1, e.event_key FROM job_events e WHERE e.job_id = ? ORDER BY e.at_ms, e.id")
            .arg(kEventColumns),
        {id});
    QList<TJobEvent> events;
    while (query.next()) {
        TJobEvent e = EventOf(query);
        e.job = job;
        e.id = query.value(kEventColumnCount).toByteArray();
        events.append(std::move(e));
    }
    return events;
}

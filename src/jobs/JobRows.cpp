/*
 * Turns rows of the job queries into job events and into records holding just the fields a
 * judgement needs. Column lists and readers work in pairs by position, not by name: a query
 * selects what JobEventColumns or JudgedRecordColumns gives, and JobEventOf or JudgedRecordOf
 * reads it back in that order.
 */
#include "JobRows.h"

#include "ArchiveSchema.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <array>

const QString &JobEventColumns()
{
    static const QString columns = QStringLiteral(
        "e.kind, e.closure, e.tray, e.slot, e.cable_a, e.fibre_a, e.cable_b, e.fibre_b, e.record_key, e.record_name, "
        "e.record_date_time, e.record_file_name, e.batch_key, e.technician, e.source_pc, e.at_ms, e.event_key, e.splicer");
    return columns;
}

TJobEvent JobEventOf(const QSqlQuery &query)
{
    TJobEvent e;
    // A kind word that is not recognised is read as Place.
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
    e.id = query.value(16).toByteArray();
    e.splicer = query.value(17).toString();
    return e;
}

namespace {

// The fields a judgement reads (JudgeSplice), in the columns' order.
const std::array<QByteArray TCdtInfo::*, kJudgedColumnCount> kJudged{
    &TCdtInfo::EstimationLoss, &TCdtInfo::LossThreshold, &TCdtInfo::LeftFiberCleaveAngle,
    &TCdtInfo::RightFiberCleaveAngle, &TCdtInfo::CleaveAngleThreshold};

} // namespace

const QStringList &JudgedRecordColumnNames()
{
    // Built once, on first use. The outer loop runs over kJudged, so the names come in its order
    // whatever the order of CdtParams, which is what JudgedRecordOf relies on.
    static const QStringList names = [] {
        QStringList list;
        for (QByteArray TCdtInfo::*field : kJudged)
            for (int i = 0; i < kCdtParamCount; ++i)
                if (CdtParams[static_cast<size_t>(i)].member == field)
                    list << ArchiveParamColumn(i);
        return list;
    }();
    return names;
}

QString JudgedRecordColumns(const QString &alias)
{
    QStringList columns;
    for (const QString &name : JudgedRecordColumnNames())
        columns << alias + QLatin1Char('.') + name;
    return columns.join(QStringLiteral(", "));
}

// The offset lets these columns follow others: after the 18 event columns, first is 18 and the
// fields are read from 18 to 22.
TCdtInfo JudgedRecordOf(const QSqlQuery &query, int first)
{
    TCdtInfo record;
    for (size_t i = 0; i < kJudged.size(); ++i)
        record.*kJudged[i] = query.value(first + static_cast<int>(i)).toByteArray();
    return record;
}

std::optional<double> OptionalDouble(const QVariant &value)
{
    return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
}

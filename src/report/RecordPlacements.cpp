/*
 * Answers, from one snapshot of placements, which jobs and positions hold a record's file, and
 * whether a row falls on a job's day without being placed.
 */
#include "RecordPlacements.h"

#include <QStringList>

namespace {

QString Joined(const QList<TRecordPlacedAt> &at, QString TRecordPlacedAt::*part)
{
    QStringList parts;
    for (const TRecordPlacedAt &p : at)
        parts << p.*part;
    return parts.join(QStringLiteral(", "));
}

} // namespace

qint64 DayOfMs(qint64 ms)
{
    // Division rounds towards zero, so times before 1970 need one day less: -1 ms gives day -1,
    // not 0.
    constexpr qint64 kDayMs = 24 * 3600 * 1000;
    return ms / kDayMs - (ms % kDayMs < 0 ? 1 : 0);
}

QString TRecordPlacements::JobText(QByteArrayView fileName) const
{
    const auto it = byFile.constFind(fileName.toByteArray());
    return it == byFile.constEnd() ? QString() : Joined(*it, &TRecordPlacedAt::job);
}

QString TRecordPlacements::PositionText(QByteArrayView fileName) const
{
    const auto it = byFile.constFind(fileName.toByteArray());
    return it == byFile.constEnd() ? QString() : Joined(*it, &TRecordPlacedAt::position);
}

bool TRecordPlacements::NotPlaced(const TReportRow &row, const QString &job) const
{
    // A row without a time belongs to no day, and one held by any job, not just this one, counts
    // as placed.
    if (row.TimeMs() == TReportRow::kNoTime || byFile.contains(row.Key()))
        return false;
    const auto days = daysByJob.constFind(job);
    return days != daysByJob.constEnd() && days->contains(DayOfMs(row.TimeMs()));
}

/*
 * Turns position states that are already judged into text, as CSV rows for scripts or padded lines
 * for a person, and reads nothing from the archive itself. Both forms take a position's attempt
 * details from Newest(), so older attempts show only in the attempt count. JobStatusFields builds
 * the row JobStatusCsv writes, and its order has to match JobStatusColumns. The reason for a
 * status runs from PositionStatusWhy through JudgementInWords to Figure, while the count lines use
 * totals the caller hands in.
 */
#include "JobStatusReport.h"

#include "ReportExporters.h"
#include "UAddrDef.h"

#include <QStringList>

QString AttemptRecordName(const TAttempt &attempt)
{
    QString name = ShowText(attempt.placement.record.fileName);
    // Case does not matter, so "R7.TXT" becomes "R7" as well; one ending is taken off at most.
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

QString AttemptDateTime(const TAttempt &attempt)
{
    // Formatted in UTC, so the text does not depend on the time zone of the PC. Without a parsed
    // time the record's own text is shown instead.
    if (attempt.recordTimeMs)
        return QDateTime::fromMSecsSinceEpoch(*attempt.recordTimeMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return ShowText(attempt.placement.record.dateTime);
}

QString AttemptLossLimit(const TAttempt &attempt)
{
    // A record's limit keeps its own spelling, so "0.10" stays "0.10", while a job's limit is a
    // number and prints as "0.1". The Job case relies on LossLimit being set whenever
    // LossLimitFrom says Job.
    switch (attempt.judgement.LossLimitFrom) {
    case LimitFrom::None:
        break;
    case LimitFrom::Record:
        return ShowText(Trim(attempt.lossThresholdText));
    case LimitFrom::Job:
        return QString::number(*attempt.judgement.LossLimit);
    }
    return {};
}

namespace {

QString Fibre(int fibre)
{
    // Zero or less means no fibre is named and gives an empty cell, not "0".
    return fibre > 0 ? QString::number(fibre) : QString();
}

QString TypeOf(const TPositionState &state)
{
    return state.plan ? PlanTypeText(state.plan->type) : QString();
}

// A figure with at least `decimals` decimals and no more than it has
// ("0.10", "0.125"; "1.5").
QString Figure(double value, int decimals)
{
    QString text = QString::number(value, 'f', 6);
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // With two decimals, 0.1 starts as "0.100000" and loses zeros until "0.10"; 0.125 starts as
    // "0.125000" and stops at "0.125", because its last digit is no zero.
    while (point >= 0 && text.size() - point - 1 > decimals && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

QString LimitOwner(LimitFrom from)
{
    return from == LimitFrom::Job ? QStringLiteral("the job's limit") : QStringLiteral("the record's limit");
}

} // namespace

QString JudgementInWords(const TSpliceJudgement &j)
{
    // The optionals are references into the judgement, so a test must not outlive this call.
    struct TTest
    {
        const char *what;
        const std::optional<double> &value;
        const std::optional<double> &limit;
        LimitFrom from;
        const char *unit;
        int decimals;
        const char *limitName;
    };
    const TTest tests[] = {
        {"loss", j.EstimationLoss, j.LossLimit, j.LossLimitFrom, " dB", 2, "loss limit"},
        {"left cleave angle", j.LeftFiberCleaveAngle, j.AngleLimit, j.AngleLimitFrom, "\u00B0", 1, "cleave angle limit"},
        {"right cleave angle", j.RightFiberCleaveAngle, j.AngleLimit, j.AngleLimitFrom, "\u00B0", 1,
         "cleave angle limit"},
    };
    // Anything above its limit decides the answer alone: what could not be judged is reported only
    // when nothing was exceeded. A value equal to its limit is in neither list.
    QStringList above, unknown;
    for (const TTest &t : tests) {
        const QString unit = QString::fromUtf8(t.unit);
        if (!t.value)
            unknown << QStringLiteral("the record gives no %1").arg(QLatin1String(t.what));
        else if (!t.limit)
            unknown << QStringLiteral("no %1: neither the record nor the job sets one").arg(QLatin1String(t.limitName));
        else if (*t.value > *t.limit)
            above << QStringLiteral("%1 %2%3 above %4 %5%3")
                         .arg(QLatin1String(t.what), Figure(*t.value, t.decimals), unit, LimitOwner(t.from),
                              Figure(*t.limit, t.decimals));
    }
    if (!above.isEmpty())
        return above.join(QStringLiteral("; "));
    // Both angles share one limit, so where it is missing the same sentence is added twice and one
    // is kept.
    unknown.removeDuplicates();
    return unknown.join(QStringLiteral("; "));
}

QString PositionStatusWhy(const TPositionState &s)
{
    const TAttempt *newest = s.Newest();
    switch (s.status) {
    case PositionStatus::Extra:
        if (s.plan)
            return QStringLiteral("placed where the plan has no splice (%1)").arg(PlanTypeText(s.plan->type));
        return QStringLiteral("placed where the plan has no splice");
    case PositionStatus::Fail:
    case PositionStatus::Unknown:
        if (!newest)
            return {};
        // Asked before the judgement, so that the missing record is named as the cause and not the
        // figures it would have given.
        if (!newest->archived)
            return QStringLiteral("record not in the archive");
        return JudgementInWords(newest->judgement);
    default:
        return {};
    }
}

const QStringList &JobStatusColumns()
{
    // Columns are only ever added at the end: scripts read them by place.
    static const QStringList columns{"closure",  "tray",   "slot",       "cable_a", "fibre_a",  "cable_b",
                                     "fibre_b",  "type",   "status",     "attempts", "record",  "datetime",
                                     "loss",     "limit",  "technician", "splicer", "why"};
    return columns;
}

QStringList JobStatusFields(const TPositionState &s)
{
    // Null when nothing is placed: the attempt count is then 0 and the cells from record to
    // splicer stay empty. A new field goes at the end, in step with JobStatusColumns.
    const TAttempt *newest = s.Newest();
    return {s.position.closure,
            QString::number(s.position.tray),
            QString::number(s.position.slot),
            s.fibres.cableA,
            Fibre(s.fibres.fibreA),
            s.fibres.cableB,
            Fibre(s.fibres.fibreB),
            TypeOf(s),
            PositionStatusText(s.status),
            QString::number(s.attempts.size()),
            newest ? AttemptRecordName(*newest) : QString(),
            newest ? AttemptDateTime(*newest) : QString(),
            newest ? ShowText(Trim(newest->lossText)) : QString(),
            newest ? AttemptLossLimit(*newest) : QString(),
            newest ? newest->placement.technician : QString(),
            newest ? newest->placement.splicer : QString(),
            PositionStatusWhy(s)};
}

QByteArray JobStatusCsv(const QList<TPositionState> &states)
{
    // The header is joined without quoting, which holds as long as no column name has a comma or
    // quote. An empty list still gives this line.
    QByteArray out = CsvByteOrderMark() + JobStatusColumns().join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const TPositionState &s : states)
        AppendCsvRow(out, JobStatusFields(s));
    return out;
}

QString JobStatusLines(const QList<TPositionState> &states)
{
    QString text;
    for (const TPositionState &s : states) {
        // leftJustified pads but does not cut, so a longer text pushes the rest of its line to the
        // right.
        QStringList parts{s.position.Text().leftJustified(14), s.fibres.Text().leftJustified(20),
                          PositionStatusText(s.status).leftJustified(8)};
        if (const TAttempt *newest = s.Newest()) {
            parts << Counted(s.attempts.size(), "attempt", "attempts").leftJustified(11) << AttemptRecordName(*newest)
                  << AttemptDateTime(*newest);
            const QString loss = ShowText(Trim(newest->lossText));
            if (!loss.isEmpty())
                parts << loss + QStringLiteral(" dB");
            if (s.status == PositionStatus::Fail || s.status == PositionStatus::Unknown)
                parts << QStringLiteral("(%1)").arg(JudgementReason(newest->judgement));
        }
        // Trimming drops the padding of the last part, as where a planned position ends with its
        // status.
        text += parts.join(QStringLiteral("  ")).trimmed() + QLatin1Char('\n');
    }
    return text;
}

namespace {

QString CountsText(const TStatusCounts &counts)
{
    QStringList parts;
    // The index is cast to the status, so the enum has to run from 0 without gaps. Statuses with
    // no positions are left out.
    for (int i = 0; i < kPositionStatusCount; ++i)
        if (counts.byStatus[static_cast<size_t>(i)] > 0)
            parts << QStringLiteral("%1 %2").arg(CountText(counts.byStatus[static_cast<size_t>(i)]),
                                                 PositionStatusText(PositionStatus(i)));
    return QStringLiteral("%1%2").arg(Counted(counts.positions, "position", "positions"),
                                      parts.isEmpty() ? QString() : QStringLiteral(": ") + parts.join(QStringLiteral(", ")));
}

} // namespace

QString JobCountLines(const QList<TClosureCounts> &counts, const TStatusCounts &total)
{
    QString text;
    for (const TClosureCounts &closure : counts)
        text += QStringLiteral("%1: %2\n").arg(closure.closure, CountsText(closure.counts));
    // The total is the caller's and is not summed here; its line is written even with no closures.
    text += QStringLiteral("All closures: %1\n").arg(CountsText(total));
    return text;
}

#include "JobStatistics.h"

#include "ReportExporters.h"

#include <QDateTime>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

std::optional<StatsBy> StatsByOf(const QString &word)
{
    for (StatsBy by : {StatsBy::Technician, StatsBy::Splicer, StatsBy::Day, StatsBy::Closure})
        if (word == StatsByText(by))
            return by;
    return std::nullopt;
}

QString StatsByText(StatsBy by)
{
    switch (by) {
    case StatsBy::Technician:
        break;
    case StatsBy::Splicer:
        return QStringLiteral("splicer");
    case StatsBy::Day:
        return QStringLiteral("day");
    case StatsBy::Closure:
        return QStringLiteral("closure");
    }
    return QStringLiteral("technician");
}

namespace {

// The day of an attempt, "yyyy-MM-dd". A record's own date-time is the
// splicer's clock without a zone, read as UTC throughout (AttemptDateTime);
// a placement's time is an instant, shown in this PC's zone. Days are made
// into text once each: a large job has tens of thousands of attempts and a
// few dozen days.
class TDays
{
public:
    QString Of(const TAttempt &a)
    {
        if (!a.recordTimeMs)
            return QDateTime::fromMSecsSinceEpoch(a.placement.atMs).date().toString(Qt::ISODate);
        constexpr qint64 kDayMs = 24 * 3600 * 1000;
        const qint64 ms = *a.recordTimeMs;
        const qint64 day = ms / kDayMs - (ms % kDayMs < 0 ? 1 : 0);
        auto it = m_text.constFind(day);
        if (it == m_text.constEnd())
            it = m_text.insert(day, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date().toString(Qt::ISODate));
        return *it;
    }

private:
    QHash<qint64, QString> m_text;
};

QString GroupOf(const TPositionState &s, const TAttempt &a, StatsBy by, TDays &days)
{
    switch (by) {
    case StatsBy::Technician:
        break;
    case StatsBy::Splicer:
        return a.placement.splicer;
    case StatsBy::Day:
        return days.Of(a);
    case StatsBy::Closure:
        return s.position.closure;
    }
    return a.placement.technician;
}

struct TGroup
{
    TSpliceFigures figures;
    QList<double> losses;
    qint64 fails = 0;
    qint64 resplicedPositions = 0;
};

void Finish(TGroup &g)
{
    TSpliceFigures &f = g.figures;
    if (f.splices > 0)
        f.failRate = double(g.fails) / double(f.splices);
    if (f.positions > 0)
        f.respliceRate = double(g.resplicedPositions) / double(f.positions);
    QList<double> &l = g.losses;
    if (l.isEmpty())
        return;
    std::sort(l.begin(), l.end());
    double sum = 0;
    for (double v : l)
        sum += v;
    const qsizetype n = l.size();
    f.meanLossDb = sum / double(n);
    f.medianLossDb = n % 2 == 1 ? l.at(n / 2) : (l.at(n / 2 - 1) + l.at(n / 2)) / 2;
    const auto rank = static_cast<qsizetype>(std::ceil(0.95 * double(n))); // nearest rank, 1-based
    f.p95LossDb = l.at(qBound<qsizetype>(1, rank, n) - 1);
}

QString Loss(const std::optional<double> &db)
{
    return db ? QString::number(*db, 'f', 3) : QString();
}

QString Rate(double share)
{
    return QString::number(share, 'f', 4);
}

QString Percent(double share)
{
    return QString::number(share * 100, 'f', 1) + QStringLiteral(" %");
}

} // namespace

QList<TSpliceFigures> SpliceStatistics(const QList<TPositionState> &states, StatsBy by)
{
    QList<TGroup> groups;
    QHash<QString, qsizetype> index;
    const auto groupNamed = [&](const QString &name) -> TGroup & {
        auto it = index.constFind(name);
        if (it == index.constEnd()) {
            it = index.insert(name, groups.size());
            groups.append(TGroup{});
            groups.last().figures.name = name;
        }
        return groups[*it];
    };
    TDays days;
    QVarLengthArray<qsizetype, 8> here; // the groups that worked at a position, each counted once there
    for (const TPositionState &s : states) {
        if (by == StatsBy::Closure)
            groupNamed(s.position.closure);
        here.clear();
        for (const TAttempt &a : s.attempts) {
            TGroup &g = groupNamed(GroupOf(s, a, by, days));
            ++g.figures.splices;
            if (a.judgement.EstimationLoss)
                g.losses.append(*a.judgement.EstimationLoss);
            if (a.judgement.Result == SpliceResult::Fail)
                ++g.fails;
            const qsizetype index = &g - groups.data();
            if (!std::count(here.cbegin(), here.cend(), index)) {
                here.append(index);
                ++g.figures.positions;
                if (s.attempts.size() > 1)
                    ++g.resplicedPositions;
            }
        }
    }
    for (TGroup &g : groups)
        Finish(g);
    if (by != StatsBy::Closure)
        std::sort(groups.begin(), groups.end(), [](const TGroup &x, const TGroup &y) {
            return CompareNames(x.figures.name, y.figures.name) < 0;
        });
    QList<TSpliceFigures> figures;
    figures.reserve(groups.size());
    for (TGroup &g : groups)
        figures.append(std::move(g.figures));
    return figures;
}

QList<TClosureProgress> ClosureProgress(const QList<TPositionState> &states)
{
    return ClosureProgress(CountsByClosure(states));
}

QList<TClosureProgress> ClosureProgress(const QList<TClosureCounts> &counts)
{
    QList<TClosureProgress> progress;
    progress.reserve(counts.size());
    for (const TClosureCounts &c : counts) {
        TClosureProgress p{c.closure};
        p.done = c.counts.Of(PositionStatus::Pass);
        p.fails = c.counts.Of(PositionStatus::Fail);
        p.unknown = c.counts.Of(PositionStatus::Unknown);
        // Extra, express, spare and dead positions need no splice by the plan.
        p.planned = c.counts.Of(PositionStatus::Planned) + p.done + p.fails + p.unknown;
        progress.append(p);
    }
    return progress;
}

QString SpliceFiguresLines(const QList<TSpliceFigures> &figures, StatsBy by)
{
    int width = int(StatsByText(by).size());
    for (const TSpliceFigures &f : figures)
        width = qMax(width, int(f.name.size()));
    const auto line = [&](const QString &name, const QStringList &values) {
        QString text = name.leftJustified(width);
        static const int widths[] = {8, 10, 9, 10, 8, 9, 10};
        for (qsizetype i = 0; i < values.size(); ++i)
            text += QLatin1Char(' ') + values.at(i).rightJustified(widths[i]);
        return text.trimmed() + QLatin1Char('\n');
    };
    QString text = line(StatsByText(by), {QStringLiteral("splices"), QStringLiteral("positions"),
                                          QStringLiteral("mean dB"), QStringLiteral("median dB"),
                                          QStringLiteral("p95 dB"), QStringLiteral("failed"),
                                          QStringLiteral("re-spliced")});
    for (const TSpliceFigures &f : figures)
        text += line(f.name.isEmpty() ? QStringLiteral("(none)") : f.name,
                     {QString::number(f.splices), QString::number(f.positions), Loss(f.meanLossDb),
                      Loss(f.medianLossDb), Loss(f.p95LossDb), Percent(f.failRate), Percent(f.respliceRate)});
    return text;
}

QByteArray SpliceFiguresCsv(const QList<TSpliceFigures> &figures, StatsBy by)
{
    QByteArray out = StatsByText(by).toUtf8()
                     + ",splices,positions,mean_loss_db,median_loss_db,p95_loss_db,fail_rate,resplice_rate\r\n";
    for (const TSpliceFigures &f : figures) {
        const QStringList fields{f.name,          QString::number(f.splices), QString::number(f.positions),
                                 Loss(f.meanLossDb), Loss(f.medianLossDb),   Loss(f.p95LossDb),
                                 Rate(f.failRate),  Rate(f.respliceRate)};
        AppendCsvRow(out, fields);
    }
    return out;
}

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
    QList<double> losses;          // of every attempt
    QList<double> deliveredLosses; // of the newest attempts
    qint64 fails = 0;
    qint64 redonePositions = 0;
};

// Mean, median and 95th percentile (nearest rank) of the losses.
void LossFigures(QList<double> &l, std::optional<double> &mean, std::optional<double> &median,
                 std::optional<double> &p95)
{
    if (l.isEmpty())
        return;
    std::sort(l.begin(), l.end());
    double sum = 0;
    for (double v : l)
        sum += v;
    const qsizetype n = l.size();
    mean = sum / double(n);
    median = n % 2 == 1 ? l.at(n / 2) : (l.at(n / 2 - 1) + l.at(n / 2)) / 2;
    const auto rank = static_cast<qsizetype>(std::ceil(0.95 * double(n))); // nearest rank, 1-based
    p95 = l.at(qBound<qsizetype>(1, rank, n) - 1);
}

void Finish(TGroup &g)
{
    TSpliceFigures &f = g.figures;
    if (f.splices > 0)
        f.failRate = double(g.fails) / double(f.splices);
    if (f.positions > 0)
        f.respliceRate = double(g.redonePositions) / double(f.positions);
    LossFigures(g.losses, f.meanLossDb, f.medianLossDb, f.p95LossDb);
    LossFigures(g.deliveredLosses, f.deliveredMeanLossDb, f.deliveredMedianLossDb, f.deliveredP95LossDb);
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
    // The groups that worked at a position, each counted once there, and
    // those of them whose splice there was made again.
    QVarLengthArray<qsizetype, 8> here, redone;
    for (const TPositionState &s : states) {
        if (by == StatsBy::Closure)
            groupNamed(s.position.closure);
        here.clear();
        redone.clear();
        // Newest first: every attempt after the first was replaced by a
        // newer one, and counts against its own maker.
        for (qsizetype i = 0; i < s.attempts.size(); ++i) {
            const TAttempt &a = s.attempts.at(i);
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
            }
            if (i == 0) {
                ++g.figures.delivered;
                if (a.judgement.EstimationLoss)
                    g.deliveredLosses.append(*a.judgement.EstimationLoss);
                continue;
            }
            ++g.figures.resplices;
            if (!std::count(redone.cbegin(), redone.cend(), index)) {
                redone.append(index);
                ++g.redonePositions;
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

namespace {

// Text columns: the first left-justified to the widest, the rest right-justified to their widths.
QString TextTable(const QList<QStringList> &rows, const QList<int> &widths)
{
    int first = 0;
    for (const QStringList &row : rows)
        first = qMax(first, int(row.value(0).size()));
    QString text;
    for (const QStringList &row : rows) {
        QString line = row.value(0).leftJustified(first);
        for (qsizetype i = 1; i < row.size(); ++i)
            line += QLatin1Char(' ') + row.at(i).rightJustified(widths.value(i - 1));
        text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
}

} // namespace

QString SpliceFiguresLines(const QList<TSpliceFigures> &figures, StatsBy by)
{
    QList<QStringList> rows{{StatsByText(by), QStringLiteral("splices"), QStringLiteral("positions"),
                             QStringLiteral("mean dB"), QStringLiteral("median dB"), QStringLiteral("p95 dB"),
                             QStringLiteral("failed"), QStringLiteral("re-spliced"), QStringLiteral("re-splices"),
                             QStringLiteral("delivered"), QStringLiteral("delivered mean dB"),
                             QStringLiteral("delivered median dB"), QStringLiteral("delivered p95 dB")}};
    for (const TSpliceFigures &f : figures)
        rows.append({f.name.isEmpty() ? QStringLiteral("(none)") : f.name, QString::number(f.splices),
                     QString::number(f.positions), Loss(f.meanLossDb), Loss(f.medianLossDb), Loss(f.p95LossDb),
                     Percent(f.failRate), Percent(f.respliceRate), QString::number(f.resplices),
                     QString::number(f.delivered), Loss(f.deliveredMeanLossDb), Loss(f.deliveredMedianLossDb),
                     Loss(f.deliveredP95LossDb)});
    return TextTable(rows, {8, 10, 9, 10, 8, 9, 10, 11, 10, 18, 20, 17});
}

QByteArray SpliceFiguresCsv(const QList<TSpliceFigures> &figures, StatsBy by)
{
    QByteArray out = CsvByteOrderMark() + StatsByText(by).toUtf8()
                     + ",splices,positions,mean_loss_db,median_loss_db,p95_loss_db,fail_rate,resplice_rate,"
                       "resplices,delivered,delivered_mean_loss_db,delivered_median_loss_db,delivered_p95_loss_db\r\n";
    for (const TSpliceFigures &f : figures) {
        const QStringList fields{f.name,
                                 QString::number(f.splices),
                                 QString::number(f.positions),
                                 Loss(f.meanLossDb),
                                 Loss(f.medianLossDb),
                                 Loss(f.p95LossDb),
                                 Rate(f.failRate),
                                 Rate(f.respliceRate),
                                 QString::number(f.resplices),
                                 QString::number(f.delivered),
                                 Loss(f.deliveredMeanLossDb),
                                 Loss(f.deliveredMedianLossDb),
                                 Loss(f.deliveredP95LossDb)};
        AppendCsvRow(out, fields);
    }
    return out;
}

QList<TBillableDay> BillableDays(const QList<TPositionState> &states)
{
    QList<TBillableDay> list;
    QHash<QPair<QString, QString>, qsizetype> index;
    TDays days;
    const auto dayOf = [&](const TAttempt &a) -> TBillableDay & {
        const QPair<QString, QString> key{a.placement.technician, days.Of(a)};
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            it = index.insert(key, list.size());
            list.append(TBillableDay{key.first, key.second});
        }
        return list[*it];
    };
    for (const TPositionState &s : states) {
        // Newest first: the first is what was delivered, each of the
        // others was replaced by the one before it in the list.
        const qsizetype n = s.attempts.size();
        for (qsizetype i = 0; i < n; ++i) {
            const TAttempt &a = s.attempts.at(i);
            TBillableDay &d = dayOf(a);
            ++d.attempts;
            if (i > 0)
                ++d.resplicesCaused;
            if (i < n - 1)
                ++d.resplicesMade;
            if (i == 0 && a.judgement.Result == SpliceResult::Pass && s.status != PositionStatus::Extra) {
                ++d.completed;
                if (n == 1)
                    ++d.completedFirstTime;
            }
        }
    }
    std::sort(list.begin(), list.end(), [](const TBillableDay &x, const TBillableDay &y) {
        const int byName = CompareNames(x.technician, y.technician);
        return byName != 0 ? byName < 0 : x.day < y.day;
    });
    return list;
}

QString BillableDaysLines(const QList<TBillableDay> &days)
{
    QList<QStringList> rows{{QStringLiteral("technician"), QStringLiteral("day"), QStringLiteral("attempts"),
                             QStringLiteral("completed"), QStringLiteral("first time"),
                             QStringLiteral("re-splices made"), QStringLiteral("re-splices caused")}};
    for (const TBillableDay &d : days)
        rows.append({d.technician.isEmpty() ? QStringLiteral("(none)") : d.technician, d.day,
                     QString::number(d.attempts), QString::number(d.completed), QString::number(d.completedFirstTime),
                     QString::number(d.resplicesMade), QString::number(d.resplicesCaused)});
    return TextTable(rows, {10, 8, 9, 10, 15, 17});
}

QByteArray BillableDaysCsv(const QList<TBillableDay> &days)
{
    QByteArray out = CsvByteOrderMark()
                     + "technician,day,attempts,completed,completed_first_time,resplices_made,resplices_caused\r\n";
    for (const TBillableDay &d : days)
        AppendCsvRow(out, {d.technician, d.day, QString::number(d.attempts), QString::number(d.completed),
                           QString::number(d.completedFirstTime), QString::number(d.resplicesMade),
                           QString::number(d.resplicesCaused)});
    return out;
}

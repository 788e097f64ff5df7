/*
 * Turns the attempts at splice positions into figures per technician, splicer, day or closure, and
 * into billing and progress tables. The first three groupings run through TFigureAttempts,
 * closures through a grouping of their own in SpliceStatistics; both end in GroupFigures, which
 * needs the attempts of one position together and newest first. It gathers counts and losses in a
 * TGroup per group, and Finish then makes rates, means and percentiles of them. ClosureProgress
 * and BillableDays are separate passes that share no state with it. The functions ending in Lines
 * and Csv only format finished figures.
 */
#include "JobStatistics.h"

#include "ReportExporters.h"

#include <QDateTime>
#include <QHash>
#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

// Compares with the words StatsByText gives, so each word is spelled in one place. The match is
// exact, capitals included. A new grouping must also be put in the list below, or its word is not
// recognised.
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
    // Leaves the switch for the last return, which also gives any value outside the enum a word.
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

constexpr qint64 kDayMs = 24 * 3600 * 1000;
constexpr qint64 kJulianDayOfEpoch = 2440588; // 1970-01-01

// The day of an attempt, "yyyy-MM-dd", as TFigureAttempts::Day counts it.
class TDays
{
public:
    QString Of(const TAttempt &a)
    {
        // A placement's time is turned into a local date at each call and never enters m_text,
        // which holds UTC days only.
        if (!a.recordTimeMs)
            return QDateTime::fromMSecsSinceEpoch(a.placement.atMs).date().toString(Qt::ISODate);
        const qint64 ms = *a.recordTimeMs;
        // Rounds down, where C++ division rounds toward zero: -1 ms would give day 0, the same as
        // 1 January 1970, and becomes day -1. An exact multiple such as -86,400,000 has no
        // remainder and stays at -1.
        const qint64 day = ms / kDayMs - (ms % kDayMs < 0 ? 1 : 0);
        auto it = m_text.constFind(day);
        if (it == m_text.constEnd())
            it = m_text.insert(day, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).date().toString(Qt::ISODate));
        return *it;
    }

private:
    // By whole UTC days since 1970, negative before it.
    QHash<qint64, QString> m_text;
};

// The running tally of one group. GroupFigures counts into it; fails and redonePositions are only
// the numerators Finish needs for its two rates.
struct TGroup
{
    // Splices, positions, resplices and delivered are counted straight into this; rates and loss
    // figures stay at their defaults until Finish.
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
    // Leaves all three unset, so that a group without readable losses shows an empty cell and not
    // a loss of 0.
    if (l.isEmpty())
        return;
    // Sorts the caller's list itself. The median and the percentile below are read by index and
    // depend on this order.
    std::sort(l.begin(), l.end());
    double sum = 0;
    for (double v : l)
        sum += v;
    const qsizetype n = l.size();
    mean = sum / double(n);
    // Of 5 losses the one at index 2; of 4 the mean of those at indexes 1 and 2.
    median = n % 2 == 1 ? l.at(n / 2) : (l.at(n / 2 - 1) + l.at(n / 2)) / 2;
    // For 30 losses 28.5 is rounded up to rank 29, index 28; for 10 losses 9.5 becomes rank 10,
    // the largest.
    const auto rank = static_cast<qsizetype>(std::ceil(0.95 * double(n))); // nearest rank, 1-based
    p95 = l.at(qBound<qsizetype>(1, rank, n) - 1);
}

// To be called once all attempts are counted. A group with no attempts, such as a closure not yet
// worked on, keeps its rates at 0, as the checks prevent a division by zero.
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

// An absent loss becomes empty text, to be told apart from a measured "0.000".
QString Loss(const std::optional<double> &db)
{
    return db ? QString::number(*db, 'f', 3) : QString();
}

// The share itself, for the CSV: 0.125 gives "0.1250", where Percent gives "12.5 %".
QString Rate(double share)
{
    return QString::number(share, 'f', 4);
}

QString Percent(double share)
{
    return QString::number(share * 100, 'f', 1) + QStringLiteral(" %");
}

} // namespace

namespace {

// The figures of the groups named `names` (a group an index into them) of
// attempts that come position by position, each position's newest first:
// every attempt after a position's first was replaced by a newer one and
// counts against its own maker.
QList<TSpliceFigures> GroupFigures(const std::vector<TFigureAttempts::TAttemptFigures> &attempts, int kind,
                                   const QStringList &names, bool byName)
{
    // A group sits at the index of its name, and the attempts refer to it by that index. The order
    // may therefore change only after the last attempt is counted.
    QList<TGroup> groups(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        groups[i].figures.name = names.at(i);
    // The groups that worked at a position, each counted once there, and
    // those of them whose splice there was made again.
    QVarLengthArray<qint32, 8> here, redone;
    // Tells the first attempt of all from a later one at position 0. Without it a list that begins
    // with position 0 would have its newest attempt there counted as replaced.
    bool started = false;
    qint32 position = 0;
    for (const TFigureAttempts::TAttemptFigures &a : attempts) {
        // A change of number is what marks a new position, so attempts of one position split up in
        // the list would each time give another delivered splice.
        const bool newest = !started || a.position != position;
        if (newest) {
            started = true;
            position = a.position;
            here.clear();
            redone.clear();
        }
        const qint32 index = a.group[kind];
        TGroup &g = groups[index];
        ++g.figures.splices;
        if (a.hasLoss)
            g.losses.append(a.lossDb);
        if (a.fail)
            ++g.fails;
        // Several attempts of a group at one position add to its splices each time but to its
        // positions once. A plain search will do for the few groups that meet at a position.
        if (!std::count(here.cbegin(), here.cend(), index)) {
            here.append(index);
            ++g.figures.positions;
        }
        // Delivered means newest, whether it passed or failed. Skipping the rest keeps this
        // attempt out of the re-splice counts.
        if (newest) {
            ++g.figures.delivered;
            if (a.hasLoss)
                g.deliveredLosses.append(a.lossDb);
            continue;
        }
        // If Ada fails twice and Bob then passes, the list reads Bob, Ada, Ada. Bob gets one
        // delivered; Ada gets two resplices but one redone position, so her re-splice rate is 1 of
        // 1 and cannot exceed 100 %.
        ++g.figures.resplices;
        if (!std::count(redone.cbegin(), redone.cend(), index)) {
            redone.append(index);
            ++g.redonePositions;
        }
    }
    for (TGroup &g : groups)
        Finish(g);
    // Closures skip this and keep the order in which they were first met.
    if (byName)
        std::sort(groups.begin(), groups.end(), [](const TGroup &x, const TGroup &y) {
            return CompareNames(x.figures.name, y.figures.name) < 0;
        });
    QList<TSpliceFigures> figures;
    figures.reserve(groups.size());
    for (TGroup &g : groups)
        figures.append(std::move(g.figures));
    return figures;
}

// Leaves the group indexes at 0 for the caller to set. A missing loss is stored as 0 and must be
// read together with hasLoss.
TFigureAttempts::TAttemptFigures FiguresOf(const TAttempt &a, qint32 position)
{
    TFigureAttempts::TAttemptFigures f;
    f.position = position;
    f.fail = a.judgement.Result == SpliceResult::Fail;
    f.hasLoss = a.judgement.EstimationLoss.has_value();
    f.lossDb = a.judgement.EstimationLoss.value_or(0);
    return f;
}

} // namespace

// The index of a state serves as its position number, which keeps the attempts of a state
// together. Their order within the state is taken as it stands and has to be newest first.
QList<TSpliceFigures> SpliceStatistics(const QList<TPositionState> &states, StatsBy by)
{
    if (by != StatsBy::Closure) {
        TFigureAttempts attempts;
        for (qsizetype i = 0; i < states.size(); ++i)
            for (const TAttempt &a : states.at(i).attempts)
                attempts.Add(qint32(i), a.placement.technician, a.placement.splicer, a.recordTimeMs,
                             a.placement.atMs, a.judgement.EstimationLoss, a.judgement.Result == SpliceResult::Fail);
        return attempts.Statistics(by);
    }
    // Every closure the states hold, in their order, those without attempts
    // included.
    QStringList closures;
    // Finds a closure again when its states do not follow each other, so that they still share one
    // group.
    QHash<QString, qint32> index;
    std::vector<TFigureAttempts::TAttemptFigures> attempts;
    for (qsizetype i = 0; i < states.size(); ++i) {
        const TPositionState &s = states.at(i);
        auto it = index.constFind(s.position.closure);
        if (it == index.constEnd()) {
            it = index.insert(s.position.closure, qint32(closures.size()));
            closures << s.position.closure;
        }
        for (const TAttempt &a : s.attempts) {
            attempts.push_back(FiguresOf(a, qint32(i)));
            // The closure takes slot 0, the kind handed to GroupFigures below; the other two slots
            // are not read on this path.
            attempts.back().group[0] = *it;
        }
    }
    return GroupFigures(attempts, 0, closures, false);
}

// Files the attempt under all three groupings at once, so Statistics can answer for any of them
// without the positions being read again.
void TFigureAttempts::Add(qint32 position, const QString &technician, const QString &splicer,
                          std::optional<qint64> recordTimeMs, qint64 placedAtMs, std::optional<double> lossDb, bool fail)
{
    TAttemptFigures f;
    f.position = position;
    f.group[0] = Intern(0, technician);
    f.group[1] = Intern(1, splicer);
    f.group[2] = Day(recordTimeMs, placedAtMs);
    f.fail = fail;
    f.hasLoss = lossDb.has_value();
    f.lossDb = lossDb.value_or(0);
    m_attempts.push_back(f);
}

// Gives the index of a name, adding the name if it is new. Names are only ever appended, so the
// indexes already stored in attempts stay valid.
qint32 TFigureAttempts::Intern(int kind, const QString &name)
{
    // A reference, so the assignment in the return also remembers the name for the next call. -1
    // means none has been seen yet; a repeated name costs one comparison and no hash lookup.
    qint32 &last = m_last[kind];
    if (last >= 0 && m_names[kind].at(last) == name)
        return last;
    QHash<QString, qint32> &index = m_index[kind];
    auto it = index.constFind(name);
    if (it == index.constEnd()) {
        it = index.insert(name, qint32(m_names[kind].size()));
        m_names[kind] << name;
    }
    return last = *it;
}

// A record's own date-time is the splicer's clock without a zone, read as
// UTC throughout (AttemptDateTime); a placement's time is an instant, shown
// in this PC's zone. Days are made into text once each: a large job has
// tens of thousands of attempts and a few dozen days.
qint32 TFigureAttempts::Day(std::optional<qint64> recordTimeMs, qint64 placedAtMs)
{
    qint64 julian = 0;
    if (recordTimeMs) {
        const qint64 ms = *recordTimeMs;
        // Rounded down as in TDays: 0 ms gives 2440588, and -1 ms gives 2440587, which is
        // 1969-12-31.
        julian = ms / kDayMs - (ms % kDayMs < 0 ? 1 : 0) + kJulianDayOfEpoch;
    } else {
        julian = QDateTime::fromMSecsSinceEpoch(placedAtMs).date().toJulianDay();
    }
    // Days from records and from placements share this index, so the same calendar date is one
    // group whichever it came from.
    auto it = m_dayIndex.constFind(julian);
    if (it == m_dayIndex.constEnd()) {
        it = m_dayIndex.insert(julian, qint32(m_names[2].size()));
        m_names[2] << QDate::fromJulianDay(julian).toString(Qt::ISODate);
    }
    return *it;
}

QList<TSpliceFigures> TFigureAttempts::Statistics(StatsBy by) const
{
    // The slot in group and m_names, which must agree with the slots Add fills.
    const int kind = by == StatsBy::Splicer ? 1 : by == StatsBy::Day ? 2 : 0;
    // Works on lists of its own and leaves the attempts as they are, so more may be added and the
    // figures asked for again.
    return GroupFigures(m_attempts, kind, m_names[kind], true);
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
        // These three are set first because planned adds them up: 10 still planned, 80 passed, 4
        // failed and 1 unknown make 95.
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
    // The header row counts too, so the first column is never narrower than its heading.
    int first = 0;
    for (const QStringList &row : rows)
        first = qMax(first, int(row.value(0).size()));
    QString text;
    for (const QStringList &row : rows) {
        // The widths begin at the second column, hence i - 1. A cell wider than its column is not
        // cut but pushes the rest of its line to the right.
        QString line = row.value(0).leftJustified(first);
        for (qsizetype i = 1; i < row.size(); ++i)
            line += QLatin1Char(' ') + row.at(i).rightJustified(widths.value(i - 1));
        // Trimming drops the padding that empty cells leave at the end of a line.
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
    // One width for each column after the name, in heading order. A column added without one gets
    // width 0 and is not lined up.
    return TextTable(rows, {8, 10, 9, 10, 8, 9, 10, 11, 10, 18, 20, 17});
}

QByteArray SpliceFiguresCsv(const QList<TSpliceFigures> &figures, StatsBy by)
{
    // The heading is written by hand and has to keep the order of the fields below.
    QByteArray out = CsvByteOrderMark() + StatsByText(by).toUtf8()
                     + ",splices,positions,mean_loss_db,median_loss_db,p95_loss_db,fail_rate,resplice_rate,"
                       "resplices,delivered,delivered_mean_loss_db,delivered_median_loss_db,delivered_p95_loss_db\r\n";
    for (const TSpliceFigures &f : figures) {
        // An empty name stays empty here, where the text table writes "(none)".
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
    // Finds or starts the entry of an attempt's technician and day. The reference holds only until
    // the next call, since an append may move the list; the loop below fetches a fresh one for
    // each attempt.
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
        // Of three attempts the newest (0) was made over an older one, the oldest (2) was
        // replaced, and the middle one (1) counts as both made and caused, each on its own maker's
        // day.
        for (qsizetype i = 0; i < n; ++i) {
            const TAttempt &a = s.attempts.at(i);
            TBillableDay &d = dayOf(a);
            ++d.attempts;
            if (i > 0)
                ++d.resplicesCaused;
            if (i < n - 1)
                ++d.resplicesMade;
            // Only the newest attempt can complete a position, so a position is billed once at
            // most, and not at all if that attempt does not pass.
            if (i == 0 && a.judgement.Result == SpliceResult::Pass && s.status != PositionStatus::Extra) {
                ++d.completed;
                if (n == 1)
                    ++d.completedFirstTime;
            }
        }
    }
    // Days are compared as text, which puts them in date order because the year comes first.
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
    // Six widths for the columns after the technician, as TextTable expects.
    return TextTable(rows, {10, 8, 9, 10, 15, 17});
}

QByteArray BillableDaysCsv(const QList<TBillableDay> &days)
{
    QByteArray out = CsvByteOrderMark()
                     + "technician,day,attempts,completed,completed_first_time,resplices_made,resplices_caused\r\n";
    // The fields follow the heading above; an attempt without a technician leaves the first one
    // empty.
    for (const TBillableDay &d : days)
        AppendCsvRow(out, {d.technician, d.day, QString::number(d.attempts), QString::number(d.completed),
                           QString::number(d.completedFirstTime), QString::number(d.resplicesMade),
                           QString::number(d.resplicesCaused)});
    return out;
}

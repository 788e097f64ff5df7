#pragma once
// The figures the office runs its crews by, from a job's positions: how
// many splices each technician, splicer, day or closure made, how lossy they
// were, how many failed and how many positions had to be spliced again; and
// per closure how far the job has come. Pure functions of the positions
// (JobLedger.h), shared by the dashboard, `job stats` and the as-built
// package's summary.
#include "JobLedger.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

enum class StatsBy { Technician, Splicer, Day, Closure };
// "technician", "splicer", "day", "closure".
std::optional<StatsBy> StatsByOf(const QString &word);
QString StatsByText(StatsBy by);

// The figures of one group. An attempt belongs to the group of its
// technician, its splicer, its day or its closure. The day is the record's
// own date-time, or where it has none that reads as one, the day it was
// placed (this PC's time zone). Attempts of no known technician or splicer
// are grouped under an empty name.
//
// A re-splice counts against whoever made the attempt it replaced (an
// attempt a newer one at the same position followed), not against whoever
// mended it: a fail that Bob re-splices is Ada's re-splice, and Bob's
// passing splice is what was delivered.
struct TSpliceFigures
{
    QString name;            // the technician, splicer, day (yyyy-MM-dd) or closure
    qint64 splices = 0;      // attempts (records placed)
    qint64 positions = 0;    // positions with at least one attempt of the group
    // Over all the group's attempts with a readable EstimationLoss, in dB
    // (the workmanship); the median of an even count is the mean of the
    // middle two, the 95th percentile the nearest rank (the smallest loss
    // that at least 95 % of the losses do not exceed).
    std::optional<double> meanLossDb, medianLossDb, p95LossDb;
    double failRate = 0;     // share of the group's attempts judged fail
    // Share of the group's positions where its splice had to be made again
    // (it made an attempt there that a newer one replaced).
    double respliceRate = 0;
    // The group's attempts that a newer one replaced: re-splices counted
    // against it.
    qint64 resplices = 0;
    // What was delivered: the positions whose newest attempt is the group's,
    // and the same loss figures over those newest attempts only.
    qint64 delivered = 0;
    std::optional<double> deliveredMeanLossDb, deliveredMedianLossDb, deliveredP95LossDb;
};

// A group per technician, splicer or day with attempts, by name (days in
// order); per closure every closure the states hold, in their order, those
// without attempts included (no figures).
QList<TSpliceFigures> SpliceStatistics(const QList<TPositionState> &states, StatsBy by);

// The attempts of a job cut down to what the figures per technician,
// splicer and day need, each name and day held once: the dashboard reads
// 50,000 attempts this way, and a whole TAttempt each (record names,
// fibres, judgement) would cost more than the figures.
class TFigureAttempts
{
public:
    // An attempt at position `position` (any number, the same for the
    // attempts of one position). The attempts of a position must be added
    // one after the other, newest first; the day is the record's own
    // date-time or where it has none the time it was placed, as
    // SpliceStatistics counts days.
    void Add(qint32 position, const QString &technician, const QString &splicer, std::optional<qint64> recordTimeMs,
             qint64 placedAtMs, std::optional<double> lossDb, bool fail);
    // The same figures SpliceStatistics makes of the positions these
    // attempts were taken from (Technician, Splicer or Day).
    QList<TSpliceFigures> Statistics(StatsBy by) const;

    struct TAttemptFigures
    {
        qint32 position = 0;
        qint32 group[3] = {0, 0, 0}; // technician, splicer, day: an index into m_names
        bool fail = false;
        bool hasLoss = false;
        double lossDb = 0;
    };

private:
    qint32 Intern(int kind, const QString &name);
    qint32 Day(std::optional<qint64> recordTimeMs, qint64 placedAtMs);

    std::vector<TAttemptFigures> m_attempts;
    QStringList m_names[3];
    QHash<QString, qint32> m_index[2];   // technicians, splicers
    QHash<qint64, qint32> m_dayIndex;    // by Julian day
    qint32 m_last[2] = {-1, -1};         // the last name of each kind: most attempts repeat it
};

// How far a closure has come. planned: the positions that need a splice (the
// plan's splices, or in a job without a plan each position holding a
// record; extra, express, spare and dead ones are not counted); done: those
// that pass; fails: those whose newest attempt fails (to be spliced again);
// unknown: those whose newest attempt cannot be judged.
struct TClosureProgress
{
    QString closure;
    qint64 planned = 0, done = 0, fails = 0, unknown = 0;
};
// Per closure, in the states' order.
QList<TClosureProgress> ClosureProgress(const QList<TPositionState> &states);
// The same from the counts per closure (TJobSource::Counts, which a whole
// job reads much faster than its positions).
QList<TClosureProgress> ClosureProgress(const QList<TClosureCounts> &counts);

// The figures as a person reads them ("0.031 dB", "12.5 %"), and as CSV
// for scripts and spreadsheets (after CsvByteOrderMark): a header, then a row per group,
// its name first; the columns added since the first ones come last.
QString SpliceFiguresLines(const QList<TSpliceFigures> &figures, StatsBy by);
QByteArray SpliceFiguresCsv(const QList<TSpliceFigures> &figures, StatsBy by);

// What a technician may bill for a day: the positions completed (whose
// newest attempt, theirs and made that day, passes, where the plan wants a
// splice or the job has no plan), of those how many at the position's first
// attempt, and the re-splices counted apart: those the technician made that
// day over an earlier attempt (whoever made it), and those of theirs that
// day that a newer attempt replaced. Days as SpliceStatistics counts them.
struct TBillableDay
{
    QString technician;
    QString day; // yyyy-MM-dd
    qint64 attempts = 0;
    qint64 completed = 0;
    qint64 completedFirstTime = 0;
    qint64 resplicesMade = 0;
    qint64 resplicesCaused = 0;
};
// By technician (CompareNames), then day; only pairs with attempts.
QList<TBillableDay> BillableDays(const QList<TPositionState> &states);
QString BillableDaysLines(const QList<TBillableDay> &days);
QByteArray BillableDaysCsv(const QList<TBillableDay> &days);

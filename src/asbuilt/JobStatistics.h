#pragma once
// The figures the office runs its crews by, from a job's positions: how
// many splices each technician, splicer, day or closure made, how lossy they
// were, how many failed and how many positions had to be spliced again; and
// per closure how far the job has come. Pure functions of the positions
// (JobLedger.h), shared by the dashboard, `job stats` and the as-built
// package's summary.
#include "JobLedger.h"

#include <QList>
#include <QString>

#include <optional>

enum class StatsBy { Technician, Splicer, Day, Closure };
// "technician", "splicer", "day", "closure".
std::optional<StatsBy> StatsByOf(const QString &word);
QString StatsByText(StatsBy by);

// The figures of one group. An attempt belongs to the group of its
// technician, its splicer, its day or its closure. The day is the record's
// own date-time, or where it has none that reads as one, the day it was
// placed (this PC's time zone). Attempts of no known technician or splicer
// are grouped under an empty name.
struct TSpliceFigures
{
    QString name;            // the technician, splicer, day (yyyy-MM-dd) or closure
    qint64 splices = 0;      // attempts (records placed)
    qint64 positions = 0;    // positions with at least one attempt of the group
    // Over the group's attempts with a readable EstimationLoss, in dB; the
    // median of an even count is the mean of the middle two, the 95th
    // percentile the nearest rank (the smallest loss that at least 95 % of
    // the losses do not exceed).
    std::optional<double> meanLossDb, medianLossDb, p95LossDb;
    double failRate = 0;     // share of the group's attempts judged fail
    // Share of the group's positions that hold more than one attempt (by
    // anyone): where the group's splice was redone, or it redid one.
    double respliceRate = 0;
};

// A group per technician, splicer or day with attempts, by name (days in
// order); per closure every closure the states hold, in their order, those
// without attempts included (no figures).
QList<TSpliceFigures> SpliceStatistics(const QList<TPositionState> &states, StatsBy by);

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
// for scripts: a header, then a row per group, its name first.
QString SpliceFiguresLines(const QList<TSpliceFigures> &figures, StatsBy by);
QByteArray SpliceFiguresCsv(const QList<TSpliceFigures> &figures, StatsBy by);

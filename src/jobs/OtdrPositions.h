#pragma once
// The OTDR's word on each splice of a job: for every placed or planned
// position, per wavelength, the loss the traces of its fibre measured from
// each end, their average, and the verdict by the job's OTDR limit. The
// matrix, the status view, the command line and the as-built package all
// ask here:
//
//   TArchiveJobSource source(connection);
//   const TJobDefinition job = source.Definition(name);
//   const TJobOtdr otdr = ReadJobOtdr(connection, name);          // JobTraceStore.h
//   const auto byPosition = OtdrLossesByPosition(job.plan or states, otdr, StoredMatchSettings());
//   for (const TPositionOtdr &figure : byPosition.value(position)) ...
//
// A position is measured by the traces tied to either of the fibres it
// joins, its fibre A's first, each direction from the first that shows it;
// per fibre, wavelength and direction only the trace that decides counts
// (TraceStandings: the newest, retired ones left out). Its closure needs a
// distance (from its cable's A end). Pure: no
// archive, no widgets; a job of 28,800 positions takes milliseconds.
#include "JobLedger.h"
#include "JobTraces.h"

#include <QHash>
#include <QList>

enum class TOtdrVerdict {
    Pass,     // both directions, average within the limit
    Fail,     // both directions, average over the limit
    NoLimit,  // both directions, but the job sets no OTDR limit
    AToBOnly,     // measured from A only, no trace from B at all: no average to judge
    BToAOnly,
    BToANotFound, // measured from A; B's trace exists but shows no event at the closure
    AToBNotFound,
    NotFound,     // traces of the fibre at this wavelength show no event at the closure
};

// The tint of a suspect figure's cell: amber, apart from a fail's red, for
// a figure that may fail but that nobody can judge without the other end.
constexpr unsigned kSuspectRgb = 0xFFC000;

struct TPositionOtdr
{
    int wavelengthNm = 0;
    QString cable; // the fibre whose traces measured it
    int fibre = 0;
    double closureDistanceM = 0;
    std::optional<double> aToBDb;
    std::optional<double> bToADb;
    std::optional<double> averageDb;
    std::optional<double> limitDb;
    TOtdrVerdict verdict = TOtdrVerdict::NotFound;
    // A trace that measured it looks the way it does by a guess from the
    // closures' distances (its cable's A end not named, or not by it).
    bool directionGuessed = false;

    bool Failed() const { return verdict == TOtdrVerdict::Fail; }
    // Measured from one end only, and that figure is above the limit: there
    // is no average to pass or fail it, but it may well fail. The package
    // lists it among the exceptions.
    bool Suspect() const
    {
        if (averageDb || !limitDb)
            return false;
        const double over = *limitDb + 1e-9;
        return (aToBDb && *aToBDb > over) || (bToADb && *bToADb > over);
    }
};

// "pass", "fail", "no limit", "A to B only", "B to A only", "B to A not
// found", "A to B not found", "not found".
QString OtdrVerdictText(TOtdrVerdict verdict);
// The verdict, and "suspect" after it where the figure is: "A to B only,
// suspect". What every table and report shows.
QString OtdrVerdictWords(const TPositionOtdr &figure);
// "1310 nm: A to B 0.052 dB, B to A 0.071 dB, average 0.062 dB, pass".
QString PositionOtdrText(const TPositionOtdr &figure);
// A table's cell, under OtdrColumnTitle: "0.052 / 0.071 = 0.062 pass", or
// "0.052 / - A to B only" where one end only measured it ("0.250 / - B to
// A not found, suspect" above the limit).
QString OtdrCellText(const TPositionOtdr &figure);
// "OTDR 1310 nm (A>B / B>A = avg)".
QString OtdrColumnTitle(int wavelengthNm);
// PositionOtdrText, then the fibre that measured it, the closure's distance
// and the limit, and a direction guessed: a cell's tooltip.
QString OtdrDetailText(const TPositionOtdr &figure);

// A position and the two fibres it joins.
struct TPositionFibres
{
    TJobPosition position;
    TFibrePair fibres;
};

// Per position, its figures by wavelength, ascending. Positions the plan
// says need no splice (express, spare, dead) are left out, and so are
// positions no trace measures.
QHash<TJobPosition, QList<TPositionOtdr>> OtdrLossesByPosition(const QList<TPositionFibres> &positions,
                                                               const TJobOtdr &otdr, const TMatchSettings &settings);
// The plan's positions.
QHash<TJobPosition, QList<TPositionOtdr>> OtdrLossesByPosition(const QList<TPlanRow> &plan, const TJobOtdr &otdr,
                                                               const TMatchSettings &settings);
// The positions a status view shows (placed ones without a plan row too).
QHash<TJobPosition, QList<TPositionOtdr>> OtdrLossesByPosition(const QList<TPositionState> &states,
                                                               const TJobOtdr &otdr, const TMatchSettings &settings);

// The wavelengths among the figures, ascending.
QList<int> OtdrWavelengths(const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition);

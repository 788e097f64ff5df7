#pragma once
// Which key event of a trace is which closure's splice, and the splice's
// loss measured from each end of the cable with the two-way average. One
// direction alone misleads where fibres of different mode-field diameter
// meet (one end sees a "gainer", the other a loss); the average of the two
// is what the splice really loses. Pure: no job, no database.
#include "SorTrace.h"

#include <QList>
#include <QString>

#include <optional>

enum class TTraceDirection { AToB, BToA };

// What matching needs of one trace.
struct TTraceEvents
{
    TTraceDirection direction = TTraceDirection::AToB;
    int wavelengthNm = 0;
    double lengthM = 0; // the fibre as this trace measured it: where its end event lies
    struct Event
    {
        int number = 0;
        double distanceM = 0; // from the end the trace was taken from
        double lossDb = 0;
        TEventKind kind = TEventKind::NonReflective;
    };
    QList<Event> events;
};

// A trace's events; its length is its end event's distance (its last
// event's when it marks no end).
TTraceEvents TraceEventsOf(const TSorTrace &trace, TTraceDirection direction);

struct TClosure
{
    QString name;
    double distanceFromAM = 0;
};

struct TMatchSettings
{
    // An event lies at a closure when it is within this share of the
    // distance the trace measured to it ...
    double tolerancePercent = 2.0;
    // ... or within this many metres, whichever is larger.
    double toleranceMinM = 50.0;
    // The largest two-way average a splice may lose.
    double limitDb = 0.1;
};

// The splice as one trace saw it.
struct TSpliceSighting
{
    int eventNumber = 0;
    double eventDistanceM = 0; // on that trace, from its own start
    double lossDb = 0;
};

enum class TLossVerdict {
    Pass,         // both directions, average within the limit
    Fail,         // both directions, average over the limit
    OneDirection, // seen from one end only: no average to judge
    NotFound,     // no trace shows an event there
};

struct TClosureLoss
{
    QString closure;
    double distanceFromAM = 0;
    int wavelengthNm = 0;
    std::optional<TSpliceSighting> aToB;
    std::optional<TSpliceSighting> bToA;
    std::optional<double> averageDb; // both directions only
    TLossVerdict verdict = TLossVerdict::NotFound;
    // A trace of that wavelength was taken from that end, whether or not
    // it shows the splice: a splice seen from A only is "A to B only" when
    // nobody measured from B, but "B to A not found" when B's trace misses
    // it (a splice hidden in a dead zone, a ghost, the wrong closure).
    bool tracedAToB = false;
    bool tracedBToA = false;
};

// Where a trace meets a closure, from its own start: a trace taken from B
// meets it at the fibre's length as the trace measured it less the
// closure's distance from A.
double DistanceOnTrace(const TTraceEvents &trace, double closureFromAM);

// A closure as a trace meets it: what the trace window marks on the curve.
struct TClosureMark
{
    QString closure;
    double distanceM = 0; // from the trace's own start
};
// The closures given that lie on the trace (0 to its length), nearest its
// start first.
QList<TClosureMark> ClosureMarks(const TTraceEvents &trace, const QList<TClosure> &closures);

// The window around a closure's distance in which its event is looked for.
double MatchTolerance(double measuredDistanceM, const TMatchSettings &settings);

// Per wavelength (ascending), per closure (in the order given): the nearest
// event within tolerance on each trace of that wavelength. The launch event
// at a trace's start and its end event are no splices and are never matched.
// Of several traces of one wavelength and direction, the first counts.
QList<TClosureLoss> MatchClosures(const QList<TTraceEvents> &traces, const QList<TClosure> &closures,
                                  const TMatchSettings &settings);

// "Pass", "Fail", "A to B only", "B to A only", "B to A not found", "A to B
// not found", "Not found".
QString VerdictText(const TClosureLoss &loss);

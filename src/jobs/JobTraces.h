#pragma once
// OTDR traces kept with a job: each trace's file, what the instrument wrote
// about where it was taken (cable id, fibre id, locations), and what it is
// tied to in the job (a cable, a fibre of it, and the direction it was
// measured in); each closure's distance from its cable's A end; the job's
// OTDR limit. Plain values, shared by the archive, the command line and the
// window.
#include "ClosureLosses.h"
#include "JobTypes.h"
#include "LinkBudget.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// "a-b", "b-a": as the command line and the archive spell a direction.
QString DirectionWord(TTraceDirection direction);
std::optional<TTraceDirection> DirectionOfWord(const QString &word);
// "A to B", "B to A".
QString DirectionText(TTraceDirection direction);

// Which fibre of the job a trace measured, and from which end. Anything not
// known is left out: a trace counts only once all three are.
struct TTraceTie
{
    QString cable;
    int fibre = 0;
    std::optional<TTraceDirection> direction;
    // The direction was guessed from the closures' distances: the file's
    // locations do not name the cable's A end (or the job names none).
    // Counted all the same, but shown as guessed. Never so by hand.
    bool guessed = false;

    bool IsComplete() const { return !cable.isEmpty() && fibre > 0 && direction.has_value(); }
    bool operator==(const TTraceTie &o) const
    {
        return cable == o.cable && fibre == o.fibre && direction == o.direction && guessed == o.guessed;
    }
    bool operator!=(const TTraceTie &o) const { return !(*this == o); }
    // "K1 fibre 5, A to B", "K1 fibre 5, A to B (guessed)"; "not tied" for
    // nothing.
    QString Text() const;
};

// What the operator says of traces, over what their files say: each part
// given replaces the file's.
struct THandTie
{
    QString cable;
    int fibre = 0;
    std::optional<TTraceDirection> direction;

    bool IsEmpty() const { return cable.isEmpty() && fibre == 0 && !direction; }
};

// What the instrument wrote into a trace's header, as the file's bytes.
struct TTraceLabels
{
    QByteArray cableId;
    QByteArray fibreId;
    QByteArray locationA;
    QByteArray locationB;
};

// A trace taken out of the reckoning by hand (a bad shot, the wrong fibre):
// kept and listed, but it no longer decides anything.
struct TTraceRetirement
{
    QString reason;
    QString by;
    QString pc;
    qint64 atMs = 0;
};

struct TJobTrace
{
    qint64 id = 0;
    QString fileName;
    QByteArray digest; // SHA-256 of the file's bytes: the same file is kept once
    TTraceLabels labels;
    int wavelengthNm = 0;
    TTraceTie tie;
    bool tiedByHand = false;
    QString importedBy;
    QString importedPc;
    qint64 importedAtMs = 0;
    // When the instrument took it, as its file says (seconds since 1970
    // UTC); 0 where the file does not say.
    qint64 measuredAtS = 0;
    std::optional<TTraceRetirement> retired;
    // The loss end to end, as its file says; none where it says none.
    std::optional<double> totalLossDb;
    // The key events and the fibre's length as the trace measured them
    // (direction as tied, A to B until it is).
    TTraceEvents events;
};

// Everything about a job's OTDR measurements but the files' bytes.
struct TJobOtdr
{
    std::optional<double> limitDb; // the largest two-way average per splice, per wavelength
    TLinkBudget budget;            // what a traced fibre may lose end to end
    QHash<QString, double> closureDistanceM; // closures whose distance is known
    QList<TJobTrace> traces;                 // in the order imported
};

// Where a trace stands. Per cable, fibre, wavelength and direction one trace
// decides: the one taken last by its own date-time (a re-test after a
// re-splice), of two taken at the same second the one imported last; the
// others of that fibre are kept as its history. A retired trace never
// decides, and a trace not tied in full has nothing to decide.
enum class TTraceRole { Decides, Superseded, Retired, NotTied };
struct TTraceStanding
{
    TTraceRole role = TTraceRole::NotTied;
    qint64 supersededBy = 0; // the id of the trace that decides in its place
};
// One per trace, in the order given.
QList<TTraceStanding> TraceStandings(const QList<TJobTrace> &traces);
// The traces that decide, in the order given.
QList<TJobTrace> DecidingTraces(const QList<TJobTrace> &traces);
// "decides", "superseded by 12", "retired", "not tied".
QString TraceStandingText(const TTraceStanding &standing);

// Key events as the archive keeps them beside a trace: a line each,
// "number distance_m loss_db kind" (kind n, r or e); and back.
QByteArray EventsToText(const QList<TTraceEvents::Event> &events);
QList<TTraceEvents::Event> EventsFromText(const QByteArray &text);

// Which way a trace looks, from the places its file names (its location A
// is where it was taken). Where its location A names the cable's A end (by
// the very text, or a closure by its name or location), it looks from A to
// B; where its location B does, from B to A. Else, guessed: a location
// naming a closure of the job with a known distance says which end is
// nearer. Names as people type them: case and blanks ignored.
struct TDecidedDirection
{
    std::optional<TTraceDirection> direction;
    bool guessed = false;
    QString why; // why none could be decided
};
class TDirectionRule
{
public:
    TDirectionRule(const TJobDefinition &job, const QHash<QString, double> &closureDistanceM);
    // `cable` as the job names it; `lengthM` the fibre as the trace
    // measured it.
    TDecidedDirection Decide(const QString &cable, const TTraceLabels &labels, double lengthM) const;

private:
    QHash<QString, double> m_distanceOfPlace;       // a closure's name or location, loose
    QHash<QString, QStringList> m_aEndPlaces;      // by cable: the names its A end goes by, loose
};

// Ties a trace to the job by what its file says. The cable id names one of
// the job's cables (case and blanks ignored); the fibre id holds the
// fibre's number (its last run of digits: "F07", "7", "K1-007"); the
// direction comes from its locations (TDirectionRule). `lengthM` is the
// fibre as the trace measured it. `why` gets why each part could not be
// tied.
struct TUntied
{
    QString cable;
    QString fibre;
    QString direction;
    // The reasons for the parts the tie still lacks.
    QStringList For(const TTraceTie &tie) const;
};
TTraceTie TieFromLabels(const TTraceLabels &labels, double lengthM, const TJobDefinition &job,
                        const QHash<QString, double> &closureDistanceM, TUntied *why = nullptr);
// The closures a cable passes with their distances from its A end: those
// where the plan names the cable (every closure with a distance when the
// plan names it nowhere), in the plan's order.
QList<TClosure> ClosuresOfCable(const TJobDefinition &job, const QHash<QString, double> &closureDistanceM,
                                const QString &cable);
// The tie with what the operator gave put over it.
TTraceTie WithHandTie(TTraceTie tie, const THandTie &hand);
// Throws EAppError when the tie names a cable the job does not have, or a
// fibre beyond its count.
void CheckTie(const TTraceTie &tie, const TJobDefinition &job);

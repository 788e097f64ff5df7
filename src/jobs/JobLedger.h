#pragma once
// What a job's events add up to: where each record lies now, and each
// position's status. Pure functions over values, so every case is a row of
// a table in the tests.
#include "JobEvent.h"
#include "JobTypes.h"

#include <QList>
#include <QSet>

#include <array>

// A record where the ledger leaves it, with the event that put it there.
struct TPlacement
{
    TJobRecordRef record;
    TPlacementPoint point;
    QByteArray eventId;
    QString technician;
    QString pc;
    qint64 atMs = 0;
    QString splicer;
};

// Folds a job's events, in the ledger's order (oldest first), into where
// each record lies: a record's latest placement or move counts, a later
// "unplace" takes it out, and the events of every action that an "undo"
// names count as if they had never been made. In the order the records were
// last placed.
QList<TPlacement> CurrentPlacements(const QList<TJobEvent> &events);

// A record at a position, as judged.
struct TAttempt
{
    TPlacement placement;
    bool archived = false;            // its bytes are in the archive
    std::optional<qint64> recordTimeMs; // the record's own date-time
    QByteArray lossText;              // its EstimationLoss as written
    QByteArray lossThresholdText;     // its LossThreshold as written
    TSpliceJudgement judgement;       // by its own limits and the job's
};

// Newest first by the record's own date-time (one without a date-time that
// reads as one counts as the oldest); a tie goes to the one placed later,
// then to the larger event id, so that every reader agrees.
void SortAttemptsNewestFirst(QList<TAttempt> &attempts);

// "pass", "fail", "unknown": a judgement as the archive keeps it.
QString JudgementWord(SpliceResult result);
SpliceResult JudgementOfWord(const QString &word);

enum class PositionStatus { Planned, Pass, Fail, Unknown, Extra, Express, Spare, Dead };
constexpr int kPositionStatusCount = 8;
// "planned", "pass", ...
QString PositionStatusText(PositionStatus status);

// A position's status from its plan row (null when the plan has none
// there) and its attempts, newest first:
//  - nothing placed: "planned" for a splice of the plan, else the plan's
//    type (express, spare, dead);
//  - something placed where the plan wants a splice, or anywhere in a job
//    without a plan: the newest attempt's judgement (pass, fail, unknown);
//  - something placed where a job's plan has no splice (no row, or an
//    express, spare or dead one): "extra".
PositionStatus StatusOf(const TPlanRow *row, bool jobHasPlan, const QList<TAttempt> &newestFirst);

struct TPositionState
{
    TJobPosition position;
    std::optional<TPlanRow> plan;
    TFibrePair fibres;              // the plan's, else the newest attempt's
    QList<TAttempt> attempts;       // newest first
    PositionStatus status = PositionStatus::Planned;

    const TAttempt *Newest() const { return attempts.isEmpty() ? nullptr : &attempts.first(); }
};

// Every position of the plan and every position holding a record, in
// position order, of one closure or (closure empty) of all.
QList<TPositionState> PositionStates(const TJobDefinition &job, const QList<TAttempt> &attempts,
                                     const QString &closure = {});

// The status views' filters: the rework list (fail and unknown: to be
// spliced again or looked at), what is missing (planned).
enum class StatusFilter { All, Rework, Missing };
bool StatusFilterMatches(StatusFilter filter, PositionStatus status);

struct TStatusCounts
{
    std::array<qint64, kPositionStatusCount> byStatus{};
    qint64 positions = 0;

    qint64 Of(PositionStatus status) const { return byStatus[static_cast<size_t>(status)]; }
    void Add(PositionStatus status)
    {
        ++byStatus[static_cast<size_t>(status)];
        ++positions;
    }
};

struct TClosureCounts
{
    QString closure;
    TStatusCounts counts;
};

// Per closure, in the states' order, and the total.
QList<TClosureCounts> CountsByClosure(const QList<TPositionState> &states, TStatusCounts *total = nullptr);

// An action of the ledger taken whole: the events sharing a batch key (a
// fetch, a `job place`, a selection placed in the window), in the ledger's
// order.
struct TJobBatch
{
    QByteArray key;
    QList<TJobEvent> events;
};

// The action to undo next: of the actions that are no undo and that no
// undo names yet, the one whose last event comes last in the ledger (events
// oldest first). Undone, the one before it comes next. nullopt when every
// action is undone (or there is none).
std::optional<TJobBatch> LastUndoableBatch(const QList<TJobEvent> &events);

// The positions named, in position order, runs of slots of one tray
// joined: "C1 T5 S18-S21, C1 T6 S1".
QString PositionRunsText(QList<TJobPosition> positions);

// What an action did, for "undid ...": "4 placements of 2024-05-01 10:05
// by anna: C1 T5 S18-S21" (the time of its first event, on this PC's
// clock; each technician once).
QString BatchText(const TJobBatch &batch);

#pragma once
// The current position of a job, and placing records there as a crew
// works:
//  - a record the job holds already stays where it is (only an explicit
//    move moves it), and a record another job holds is refused;
//  - when the record just placed fails (by the stricter of its own limit
//    and the job's), the next goes to the same position: the crew splices
//    the same fibres again at once (Advance on-pass, the default);
//  - otherwise the position moves on to the next position of the closure
//    that still needs a splice (planned, fail, unknown), in plan order,
//    never back to a passed one; with no such position left, records are
//    not placed (they are saved and archived all the same);
//  - a position the plan has no splice at takes a record only when extra
//    positions are allowed, and a passed one only as a deliberate
//    re-splice.
// Only values: the state of the job (JobPlacingState.h) is read once when
// placing starts and kept up to date here; the caller hands the events to
// the archive writer, so placing never waits on a database.
#include "AppError.h"
#include "JobEvent.h"
#include "JobPlacingState.h"
#include "JobSequence.h"
#include "JobSettings.h"

#include <QStringList>

#include <optional>

struct TPlacingRules
{
    AdvanceRule advance = AdvanceRule::OnPass;
    bool extra = false;    // positions the plan has no splice at may take records
    bool resplice = false; // the first position may be a passed one
    // Who splices and with which splicer; empty: the settings' (JobSettings.h).
    QString technician;
    QString splicer;
    // The splicer is known to be `splicer`, also when empty (a port without
    // a serial number names none).
    bool splicerKnown = false;
};

// The position asked for is refused: what would allow it.
class EPlacementRefused : public EAppError
{
public:
    enum class Needs { Extra, Resplice };
    EPlacementRefused(Needs needs, const QString &message) : EAppError(message), m_needs(needs) {}
    Needs NeedsWhat() const { return m_needs; }

private:
    Needs m_needs;
};

// Throws EPlacementRefused when `position` may not take a record by the
// rules: a closure, tray or slot where the plan has no splice (without
// `extra`), a passed splice (without `resplice`).
void CheckPlacementPosition(const TJobDefinition &job, const TPlacingState &state, const TJobPosition &position,
                            const TPlacingRules &rules);

enum class PlaceOutcome {
    Placed,        // at the point; `again` when it is the last one's (a re-splice)
    AlreadyPlaced, // the job holds it: left where it was
    OtherJob,      // another job holds it: refused
    NoPosition,    // the plan has no position left that needs a splice
};

struct TPlaceResult
{
    PlaceOutcome outcome = PlaceOutcome::Placed;
    std::optional<TJobEvent> event;
    bool again = false;   // placed where the previous record was (it failed)
    QString otherJob;     // OtherJob: the job holding it
    TJobPosition heldAt;  // AlreadyPlaced: where
};

// What a run of placements did, in a sentence: "placed 4: C1 T5 S18-S21;
// 41 already placed, left where they were".
class TPlacingTally
{
public:
    void Add(const TPlaceResult &result);
    // Why records went unplaced at the end of the plan.
    void SetNoPositionReason(const QString &reason) { m_noPositionReason = reason; }
    int Placed() const { return static_cast<int>(m_placed.size()); }
    int AlreadyPlaced() const { return m_already; }
    int InOtherJobs() const { return m_other; }
    int NoPosition() const { return m_noPosition; }
    QString Text() const;

private:
    struct TPlacedAt
    {
        TJobPosition position;
        bool again = false;
    };
    QList<TPlacedAt> m_placed;
    int m_already = 0;
    int m_other = 0;
    int m_noPosition = 0;
    QStringList m_otherJobs;
    QString m_noPositionReason;
};

class TJobPlacer
{
public:
    // Places from `first` on in `job`, whose records and positions are as
    // `state` says. Throws EPlacementRefused when `first` may not take a
    // record by `rules`.
    void Start(const TJobDefinition &job, const TPlacementPoint &first, const TPlacingState &state = {},
               const TPlacingRules &rules = {});
    void Stop() { m_active = false; }
    bool Active() const { return m_active; }
    const TJobDefinition &Job() const { return m_job; }
    const TPlacingState &State() const { return m_state; }
    TPlacingRules &Rules() { return m_rules; }
    const TPlacingRules &Rules() const { return m_rules; }
    // Where the next record goes; not set (HasPoint false) once the plan
    // has no position left.
    const TPlacementPoint &Point() const { return m_point; }
    bool HasPoint() const { return m_point.position.IsSet(); }
    // The next record goes where the last one went, which failed.
    bool Again() const { return m_again; }
    // Back to a point (an undone placement's).
    void MoveTo(const TPlacementPoint &point)
    {
        m_point = point;
        m_again = false;
    }
    // The records of an undone placement are no longer held, and their
    // positions need a splice again.
    void Forget(const QList<QByteArray> &records);
    // "J-North C12 T3 S5", "J-North C1 T3 S5 again (re-splice)", "J-North:
    // no position left in C1"; empty when not active.
    QString Text() const;
    // "C1 T3 S5", "C1 T3 S5 again (re-splice)", "no position left ...".
    QString PointText() const;
    // Why records are not placed once the plan has no position left.
    QString NoPositionReason() const;
    // "the next record goes to C1 T3 S5 again (re-splice)", or the reason
    // no next record is placed.
    QString NextText() const;
    // "J: placed 2: C1 T1 S4-S5; ...; the next record goes to ...": what a
    // run placed, then NextText, the reason said once where the tally
    // already gives it for the records it could not place.
    QString RunText(const QString &job, const QString &tally) const;

    // Places `record`, judged `judged` by its own limits and the job's, at
    // the current point, as part of the action `batch` (a fresh one of its
    // own when empty); the point moves on by the rules. Kind Move moves a
    // record the job holds, keeping who placed it with which splicer.
    TPlaceResult Place(const TJobRecordRef &record, SpliceResult judged, const QByteArray &batch = {},
                       JobEventKind kind = JobEventKind::Place);

private:
    void advance();

    TJobDefinition m_job;
    TPlacingState m_state;
    TPlacingRules m_rules;
    TPlacementPoint m_point;
    TJobPosition m_lastPlaced;
    bool m_again = false;
    bool m_active = false;
};

// A record file's judgement by its own limits and the job's.
SpliceResult JudgeRecordFile(const QByteArray &fileBytes, const TAcceptanceLimit &job);

#pragma once
// The current position of a job, and placing records there: each record
// placed takes the current point, after which the point moves on by the
// "next slot" rule (JobSequence.h). Only values: the caller hands the
// events to the archive writer, so placing never waits on a database.
#include "JobEvent.h"
#include "JobSequence.h"

class TJobPlacer
{
public:
    // Places from `first` on in `job`.
    void Start(const TJobDefinition &job, const TPlacementPoint &first);
    void Stop() { m_active = false; }
    bool Active() const { return m_active; }
    const TJobDefinition &Job() const { return m_job; }
    // Where the next record goes.
    const TPlacementPoint &Point() const { return m_point; }
    // Back to a point (an undone placement's).
    void MoveTo(const TPlacementPoint &point) { m_point = point; }
    // "J-North C12 T3 S5"; empty when not active.
    QString Text() const;

    // The event placing the record at the current point, as part of the
    // action `batch` (a fresh one of its own when empty); the point moves on.
    TJobEvent Place(const TJobRecordRef &record, const QByteArray &batch = {},
                    JobEventKind kind = JobEventKind::Place);

private:
    TJobDefinition m_job;
    TPlacementPoint m_point;
    bool m_active = false;
};

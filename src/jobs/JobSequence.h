#pragma once
// The "next slot" rule: after a splice is placed, where the next one goes.
// With a plan, the next position of the same closure that the plan marks
// as a splice (express, spare and dead positions, and positions the plan
// leaves out, are passed over), with the plan's fibres; past the plan's
// last splice in the closure, the next slot the plan says nothing of. Without a plan, the next
// slot of the tray, or the first of the next tray once the tray is full,
// each taking the next fibre on both sides.
//
// The placer (JobPlacer.h) passes over the slots that need no splice any
// more (a passed one), as the job's state it read says, and goes past the
// plan's last splice only where extra positions are allowed.
#include "JobTypes.h"

#include <functional>
#include <optional>

// Where a record is placed: the position and the fibres it joins.
struct TPlacementPoint
{
    TJobPosition position;
    TFibrePair fibres;

    bool operator==(const TPlacementPoint &o) const { return position == o.position && fibres == o.fibres; }
};

// The point at a position the operator chose: the plan's fibres there, else
// the ones given.
TPlacementPoint PlacementPointAt(const TJobDefinition &job, const TJobPosition &position,
                                 const TFibrePair &given = {});

// The point after `current`.
TPlacementPoint NextPlacementPoint(const TJobDefinition &job, const TPlacementPoint &current);

// The point after `current` that `needsSplice` accepts; past the plan's
// last splice of the closure (or in a job without a plan), the next slot
// the plan says nothing of only with `extra` (always without a plan);
// none when no slot is left.
std::optional<TPlacementPoint> NextPlacementPoint(const TJobDefinition &job, const TPlacementPoint &current,
                                                  const std::function<bool(const TJobPosition &)> &needsSplice,
                                                  bool extra);

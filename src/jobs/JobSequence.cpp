#include "JobSequence.h"

#include <algorithm>

TPlacementPoint PlacementPointAt(const TJobDefinition &job, const TJobPosition &position, const TFibrePair &given)
{
    const TPlanRow *row = job.PlanAt(position);
    return {position, row ? row->fibres : given};
}

namespace {

TJobPosition PlainNextSlot(const TJobDefinition &job, const TJobPosition &at)
{
    TJobPosition next = at;
    if (next.slot >= job.TrayCapacity(at.closure, at.tray)) {
        ++next.tray;
        next.slot = 1;
    } else {
        ++next.slot;
    }
    return next;
}

} // namespace

TPlacementPoint NextPlacementPoint(const TJobDefinition &job, const TPlacementPoint &current)
{
    const TJobPosition &at = current.position;
    if (!job.HasPlan())
        return {PlainNextSlot(job, at), current.fibres.Next()};
    // The plan is kept in position order.
    auto row = std::upper_bound(job.plan.cbegin(), job.plan.cend(), at,
                                [](const TJobPosition &p, const TPlanRow &r) { return p < r.position; });
    for (; row != job.plan.cend() && row->position.closure == at.closure; ++row)
        if (row->type == PlanType::Splice)
            return {row->position, row->fibres};
    // Past the plan's last splice: the next slot the plan says nothing of.
    TJobPosition next = PlainNextSlot(job, at);
    while (job.PlanAt(next))
        next = PlainNextSlot(job, next);
    return {next, {}};
}

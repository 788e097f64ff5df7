/*
 * Works out where the next record goes and which fibres it joins. With a plan it searches the
 * later rows of the same closure, then, if extra positions are allowed, slots outside the plan;
 * without one it counts through slots and trays.
 */
#include "JobSequence.h"

#include <algorithm>

TPlacementPoint PlacementPointAt(const TJobDefinition &job, const TJobPosition &position, const TFibrePair &given)
{
    const TPlanRow *row = job.PlanAt(position);
    return {position, row ? row->fibres : given};
}

namespace {

// With a tray capacity of 12, T3 S11 goes to T3 S12, and T3 S12 to T4 S1. The closure never
// changes.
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
    return *NextPlacementPoint(job, current, [](const TJobPosition &) { return true; }, true);
}

std::optional<TPlacementPoint> NextPlacementPoint(const TJobDefinition &job, const TPlacementPoint &current,
                                                  const std::function<bool(const TJobPosition &)> &needsSplice,
                                                  bool extra)
{
    // A tray past the largest number a plan may name: no slot is left.
    constexpr int kLastTray = 9999;
    const TJobPosition &at = current.position;
    if (!job.HasPlan()) {
        TPlacementPoint next{PlainNextSlot(job, at), current.fibres.Next()};
        // The fibres advance with every slot passed over, so slot and fibre numbers keep in step:
        // skipping two slots also skips two fibre pairs.
        while (!needsSplice(next.position) && next.position.tray <= kLastTray)
            next = {PlainNextSlot(job, next.position), next.fibres.Next()};
        if (next.position.tray > kLastTray)
            return std::nullopt;
        return next;
    }
    // The plan is kept in position order.
    auto row = std::upper_bound(job.plan.cbegin(), job.plan.cend(), at,
                                [](const TJobPosition &p, const TPlanRow &r) { return p < r.position; });
    // The search starts strictly after the current position, which need not be in the plan itself.
    // Stopping at the first other closure is enough because the rows are sorted.
    for (; row != job.plan.cend() && row->position.closure == at.closure; ++row)
        if (row->type == PlanType::Splice && needsSplice(row->position))
            return TPlacementPoint{row->position, row->fibres};
    if (!extra)
        return std::nullopt;
    // Past the plan's last splice: the next slot the plan says nothing of.
    TJobPosition next = PlainNextSlot(job, at);
    while ((job.PlanAt(next) || !needsSplice(next)) && next.tray <= kLastTray)
        next = PlainNextSlot(job, next);
    if (next.tray > kLastTray)
        return std::nullopt;
    return TPlacementPoint{next, {}};
}

/*
 * Works out a job's present state from its list of events and puts it into words.
 * CurrentPlacements folds the events into one placement per record; once a caller has judged these
 * as attempts, PositionStates joins them with the plan's rows by position, and CountsByClosure and
 * StatusFilterMatches work on the outcome. LastUndoableBatch reads the same events under the same
 * undo rule, and BatchText describes the action it finds. Nothing is kept between calls, so the
 * order of the lists passed in carries meaning: oldest first for events, grouped by closure for
 * states.
 */
#include "JobLedger.h"

#include "UAddrDef.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>

#include <algorithm>

QList<TPlacement> CurrentPlacements(const QList<TJobEvent> &events)
{
    // The undone actions are gathered in a pass of their own: an undo stands after the events it
    // cancels, so a single pass would already have folded those in when it met the undo.
    QSet<QByteArray> undone;
    for (const TJobEvent &e : events)
        if (e.kind == JobEventKind::Undo)
            undone.insert(e.batch);
    // Record key -> its placement; the order of last placement kept apart.
    QHash<QByteArray, TPlacement> where;
    // Numbers each placement or move that counts. Placing A, B and then A again leaves A with 2
    // and B with 1, so B is listed before A.
    QHash<QByteArray, qint64> order;
    qint64 next = 0;
    for (const TJobEvent &e : events) {
        if (e.kind == JobEventKind::Undo || undone.contains(e.batch))
            continue;
        // The record's number stays behind in `order`. That does no harm, since the result is
        // built from the keys of `where`, and a later placement overwrites the number.
        if (e.kind == JobEventKind::Unplace) {
            where.remove(e.record.key);
            continue;
        }
        where.insert(e.record.key, TPlacement{e.record, e.point, e.id, e.technician, e.pc, e.atMs, e.splicer});
        order.insert(e.record.key, next++);
    }
    // A QHash iterates in no dependable order, so the placements are sorted by their number.
    // Numbers are never shared, so the record key in the pair never decides.
    QList<QPair<qint64, QByteArray>> keys;
    keys.reserve(where.size());
    for (auto it = where.cbegin(); it != where.cend(); ++it)
        keys.append({order.value(it.key()), it.key()});
    std::sort(keys.begin(), keys.end());
    QList<TPlacement> placements;
    placements.reserve(keys.size());
    for (const auto &key : keys)
        placements.append(where.value(key.second));
    return placements;
}

void SortAttemptsNewestFirst(QList<TAttempt> &attempts)
{
    // Each key is compared only when the ones before it are equal, as std::stable_sort needs a
    // consistent ordering. Record times 200, none and 300 come out as 300, 200, none.
    std::stable_sort(attempts.begin(), attempts.end(), [](const TAttempt &a, const TAttempt &b) {
        if (a.recordTimeMs != b.recordTimeMs)
            return a.recordTimeMs > b.recordTimeMs; // an empty optional is the smallest
        if (a.placement.atMs != b.placement.atMs)
            return a.placement.atMs > b.placement.atMs;
        return a.placement.eventId > b.placement.eventId;
    });
}

QString JudgementWord(SpliceResult result)
{
    return result == SpliceResult::Pass ? QStringLiteral("pass")
           : result == SpliceResult::Fail ? QStringLiteral("fail")
                                          : QStringLiteral("unknown");
}

SpliceResult JudgementOfWord(const QString &word)
{
    // The comparison is exact, so an empty text or "Pass" with a capital reads as unknown.
    return word == QLatin1String("pass") ? SpliceResult::Pass
           : word == QLatin1String("fail") ? SpliceResult::Fail
                                           : SpliceResult::Unknown;
}

QString PositionStatusText(PositionStatus status)
{
    // Without a default label, a compiler can warn when a new status is not handled here. Planned
    // leaves the switch and takes the return below it.
    switch (status) {
    case PositionStatus::Planned:
        break;
    case PositionStatus::Pass:
        return QStringLiteral("pass");
    case PositionStatus::Fail:
        return QStringLiteral("fail");
    case PositionStatus::Unknown:
        return QStringLiteral("unknown");
    case PositionStatus::Extra:
        return QStringLiteral("extra");
    case PositionStatus::Express:
        return QStringLiteral("express");
    case PositionStatus::Spare:
        return QStringLiteral("spare");
    case PositionStatus::Dead:
        return QStringLiteral("dead");
    }
    return QStringLiteral("planned");
}

namespace {

PositionStatus StatusOfType(PlanType type)
{
    switch (type) {
    case PlanType::Splice:
        break;
    case PlanType::Express:
        return PositionStatus::Express;
    case PlanType::Spare:
        return PositionStatus::Spare;
    case PlanType::Dead:
        return PositionStatus::Dead;
    }
    return PositionStatus::Planned;
}

} // namespace

PositionStatus StatusOf(const TPlanRow *row, bool jobHasPlan, const QList<TAttempt> &newestFirst)
{
    // With nothing placed, a position that has no row counts as planned, whether or not the job
    // has a plan.
    if (newestFirst.isEmpty())
        return row ? StatusOfType(row->type) : PositionStatus::Planned;
    // Decided before the judgement is looked at: a failed splice on a spare row is extra, not
    // fail, and so does not appear under the rework filter.
    if ((row && row->type != PlanType::Splice) || (!row && jobHasPlan))
        return PositionStatus::Extra;
    // Only the newest attempt counts. A pass after a fail gives pass, and an unknown after a pass
    // gives unknown.
    switch (newestFirst.first().judgement.Result) {
    case SpliceResult::Pass:
        return PositionStatus::Pass;
    case SpliceResult::Fail:
        return PositionStatus::Fail;
    case SpliceResult::Unknown:
        break;
    }
    return PositionStatus::Unknown;
}

QList<TPositionState> PositionStates(const TJobDefinition &job, const QList<TAttempt> &attempts,
                                     const QString &closure)
{
    // Keyed by position, so that a plan row and the attempts at the same place meet in one state,
    // whichever of them is there.
    QHash<TJobPosition, TPositionState> states;
    for (const TPlanRow &row : job.plan) {
        if (!closure.isEmpty() && row.position.closure != closure)
            continue;
        TPositionState &state = states[row.position];
        state.position = row.position;
        state.plan = row;
        state.fibres = row.fibres;
    }
    for (const TAttempt &attempt : attempts) {
        const TJobPosition &at = attempt.placement.point.position;
        if (!closure.isEmpty() && at.closure != closure)
            continue;
        // Creates the state when the plan has no row here. Its `plan` then stays empty, which
        // StatusOf receives as a null row.
        TPositionState &state = states[at];
        state.position = at;
        state.attempts.append(attempt);
    }
    QList<TPositionState> list;
    list.reserve(states.size());
    for (TPositionState &state : states) {
        // Must come before the two steps below, which both take the first attempt to be the
        // newest.
        SortAttemptsNewestFirst(state.attempts);
        if (!state.plan && !state.attempts.isEmpty())
            state.fibres = state.attempts.first().placement.point.fibres;
        state.status = StatusOf(state.plan ? &*state.plan : nullptr, job.HasPlan(), state.attempts);
        list.append(std::move(state));
    }
    // The hash gave the states in arbitrary order. CountsByClosure depends on the sorting here, as
    // it needs the states of a closure side by side.
    SortByPosition(list, [](const TPositionState &s) -> const TJobPosition & { return s.position; });
    return list;
}

bool StatusFilterMatches(StatusFilter filter, PositionStatus status)
{
    switch (filter) {
    case StatusFilter::All:
        break;
    case StatusFilter::Rework:
        // Extra positions belong to neither the rework list nor the missing ones; they show only
        // under All.
        return status == PositionStatus::Fail || status == PositionStatus::Unknown;
    case StatusFilter::Missing:
        return status == PositionStatus::Planned;
    }
    return true;
}

QList<TClosureCounts> CountsByClosure(const QList<TPositionState> &states, TStatusCounts *total)
{
    QList<TClosureCounts> counts;
    for (const TPositionState &state : states) {
        // A new entry starts whenever the closure changes, so states ordered C1, C1, C2 give two
        // entries, but C1, C2, C1 would give three.
        if (counts.isEmpty() || counts.last().closure != state.position.closure)
            counts.append(TClosureCounts{state.position.closure, {}});
        counts.last().counts.Add(state.status);
        // Added to what `total` already holds; it is not reset first, so one total can run over
        // several calls.
        if (total)
            total->Add(state.status);
    }
    return counts;
}

std::optional<TJobBatch> LastUndoableBatch(const QList<TJobEvent> &events)
{
    QSet<QByteArray> undone;
    for (const TJobEvent &e : events)
        if (e.kind == JobEventKind::Undo)
            undone.insert(e.batch);
    QByteArray last;
    // Overwritten by each event that counts, so the action whose last event is latest wins: for
    // events of A, B, A it is A.
    for (const TJobEvent &e : events)
        if (e.kind != JobEventKind::Undo && !undone.contains(e.batch))
            last = e.batch;
    // Still null when the loop met no event that counts, so there is nothing left to undo.
    if (last.isNull())
        return std::nullopt;
    TJobBatch batch{last, {}};
    // Searches the whole list, since the events of an action need not stand next to each other.
    for (const TJobEvent &e : events)
        if (e.kind != JobEventKind::Undo && e.batch == last)
            batch.events.append(e);
    return batch;
}

QString PositionRunsText(QList<TJobPosition> positions)
{
    std::sort(positions.begin(), positions.end());
    // std::unique drops only neighbouring duplicates, so it relies on the sort above. A position
    // left in twice would also break a run, as its slot is not one more than the last.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QStringList runs;
    for (qsizetype i = 0; i < positions.size();) {
        qsizetype end = i;
        // The closure and tray are compared with the start of the run, the slot with its present
        // end. Slots 18, 19 and 21 of a tray give S18-S19 and then S21 by itself.
        while (end + 1 < positions.size() && positions.at(end + 1).closure == positions.at(i).closure
               && positions.at(end + 1).tray == positions.at(i).tray
               && positions.at(end + 1).slot == positions.at(end).slot + 1)
            ++end;
        QString run = positions.at(i).Text();
        if (end > i)
            run += QStringLiteral("-S%1").arg(positions.at(end).slot);
        runs << run;
        i = end + 1;
    }
    return runs.join(QStringLiteral(", "));
}

QString BatchText(const TJobBatch &batch)
{
    // Per kind, in the order met: "3 placements and 1 move".
    QList<QPair<JobEventKind, qint64>> kinds;
    QStringList technicians;
    QList<TJobPosition> positions;
    for (const TJobEvent &e : batch.events) {
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto &k) { return k.first == e.kind; });
        if (it == kinds.end())
            kinds.append({e.kind, 1});
        else
            ++it->second;
        if (!e.technician.isEmpty() && !technicians.contains(e.technician))
            technicians << e.technician;
        // An event without a position set still counts in its kind, but adds nothing to the list
        // of positions.
        if (e.point.position.IsSet())
            positions << e.point.position;
    }
    QStringList counts;
    for (const auto &[kind, n] : kinds)
        counts << (kind == JobEventKind::Move      ? Counted(n, "move", "moves")
                   : kind == JobEventKind::Unplace ? Counted(n, "unplacing", "unplacings")
                                                   : Counted(n, "placement", "placements"));
    QString text = counts.join(QStringLiteral(" and "));
    if (!batch.events.isEmpty())
        text += QStringLiteral(" of %1").arg(QDateTime::fromMSecsSinceEpoch(batch.events.first().atMs)
                                                 .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!technicians.isEmpty())
        text += QStringLiteral(" by ") + technicians.join(QStringLiteral(", "));
    if (!positions.isEmpty())
        text += QStringLiteral(": ") + PositionRunsText(positions);
    return text;
}

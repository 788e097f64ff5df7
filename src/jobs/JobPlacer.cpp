/*
 * Places records one after another along a job's positions and words the outcome. Start checks the
 * first position and takes copies of the job, state and rules; Place then answers for one record
 * at a time, returning the event to be recorded and moving the point on through advance. Each
 * placement also updates the placer's own copy of the state, so the next position is chosen with
 * this run's placements counted in. TPlacingTally collects the results of Place and sums them up
 * in one line.
 */
#include "JobPlacer.h"

#include "CdtInfo.h"
#include "UAddrDef.h"

SpliceResult JudgeRecordFile(const QByteArray &fileBytes, const TAcceptanceLimit &job)
{
    // Without bytes there is nothing to judge, so the record is unknown rather than failed.
    if (fileBytes.isEmpty())
        return SpliceResult::Unknown;
    return JudgeSplice(ParseRecordText(fileBytes), job).Result;
}

void CheckPlacementPosition(const TJobDefinition &job, const TPlacingState &state, const TJobPosition &position,
                            const TPlacingRules &rules)
{
    using Needs = EPlacementRefused::Needs;
    // The plan is consulted only when there is one and extra records are not allowed; the
    // re-splice check further down applies either way.
    if (job.HasPlan() && !rules.extra) {
        const TPlanRow *row = job.PlanAt(position);
        if (!row) {
            bool closure = false;
            bool tray = false;
            for (const TPlanRow &r : job.plan) {
                if (r.position.closure != position.closure)
                    continue;
                closure = true;
                // A tray counts only within the closure asked for, so the message names the widest
                // part that is missing: the closure, else the tray, else the row.
                tray = tray || r.position.tray == position.tray;
            }
            const QString where = !closure ? QStringLiteral("no closure \"%1\"").arg(position.closure)
                                  : !tray  ? QStringLiteral("no tray %1 in %2").arg(position.tray).arg(position.closure)
                                           : QStringLiteral("no row at %1").arg(position.Text());
            throw EPlacementRefused(Needs::Extra, QStringLiteral("The plan of the job \"%1\" has %2: a record placed "
                                                                 "there is extra.")
                                                      .arg(job.name, where));
        }
        if (row->type != PlanType::Splice)
            throw EPlacementRefused(Needs::Extra, QStringLiteral("The plan of the job \"%1\" has no splice at %2 (it "
                                                                 "is %3): a record placed there is extra.")
                                                      .arg(job.name, position.Text(), PlanTypeText(row->type)));
    }
    // Only a pass is protected. A position whose status is fail or unknown takes another record
    // without the re-splice rule.
    if (!rules.resplice && state.StatusAt(position) == PositionStatus::Pass)
        throw EPlacementRefused(Needs::Resplice, QStringLiteral("%1 of the job \"%2\" holds a passed splice: placing "
                                                                "there is a re-splice.")
                                                     .arg(position.Text(), job.name));
}

void TJobPlacer::Start(const TJobDefinition &job, const TPlacementPoint &first, const TPlacingState &state,
                       const TPlacingRules &rules)
{
    TJobDefinition indexed = job;
    indexed.Index();
    // Throws before any member is changed, so a refused start leaves the placer as it was,
    // including a run already under way.
    CheckPlacementPosition(indexed, state, first.position, rules);
    m_job = std::move(indexed);
    m_state = state;
    m_rules = rules;
    m_point = first;
    m_lastPlaced = {};
    m_again = false;
    m_active = true;
}

QString TJobPlacer::PointText() const
{
    if (!HasPoint())
        return NoPositionReason();
    return m_point.position.Text() + (m_again ? QStringLiteral(" again (re-splice)") : QString());
}

QString TJobPlacer::Text() const
{
    if (!m_active)
        return {};
    return m_job.name + (HasPoint() ? QStringLiteral(" ") : QStringLiteral(": ")) + PointText();
}

QString TJobPlacer::NoPositionReason() const
{
    // The point is empty by the time this is asked, so the closure is taken from the last position
    // placed.
    return QStringLiteral("no position is left in %1 that needs a splice").arg(m_lastPlaced.closure);
}

void TJobPlacer::Forget(const QList<QByteArray> &records)
{
    for (const QByteArray &key : records) {
        const auto held = m_state.held.constFind(key);
        if (held == m_state.held.constEnd())
            continue;
        // The status is removed first, because `held` no longer points to an entry once it is
        // erased.
        m_state.status.remove(held->position);
        m_state.held.erase(held);
    }
}

QString TJobPlacer::NextText() const
{
    return HasPoint() ? QStringLiteral("the next record goes to ") + PointText() : NoPositionReason();
}

QString TJobPlacer::RunText(const QString &job, const QString &tally) const
{
    const QString next = NextText();
    // When the tally already ends by saying that no position is left, the same words are not added
    // a second time.
    if (tally.endsWith(next))
        return QStringLiteral("%1: %2").arg(job, tally);
    return QStringLiteral("%1: %2; %3").arg(job, tally, next);
}

void TJobPlacer::advance()
{
    // Reads the state as it is now, so Place must store the new status before it calls advance.
    const auto needs = [this](const TJobPosition &p) { return m_state.NeedsSplice(p); };
    const std::optional<TPlacementPoint> next = NextPlacementPoint(m_job, m_point, needs, m_rules.extra);
    // With no position left the point is cleared, and later records are answered with NoPosition
    // until a new start.
    m_point = next ? *next : TPlacementPoint{};
}

TPlaceResult TJobPlacer::Place(const TJobRecordRef &record, SpliceResult judged, const QByteArray &batch,
                               JobEventKind kind)
{
    TPlaceResult result;
    // Checked first and for moves too: a record held by another job is not taken from it here.
    if (const auto other = m_state.otherJobs.constFind(record.key); other != m_state.otherJobs.constEnd()) {
        result.outcome = PlaceOutcome::OtherJob;
        result.otherJob = *other;
        return result;
    }
    const auto held = m_state.held.constFind(record.key);
    // A move is let through, since its record is expected to lie somewhere already. This check
    // comes before the one for a free position, so a record already placed is reported with its
    // place even when the run is full.
    if (held != m_state.held.constEnd() && kind != JobEventKind::Move) {
        result.outcome = PlaceOutcome::AlreadyPlaced;
        result.heldAt = held->position;
        return result;
    }
    if (!HasPoint()) {
        result.outcome = PlaceOutcome::NoPosition;
        return result;
    }
    // Without a batch key the record gets one of its own and becomes an action that can be undone
    // alone.
    TJobEvent event = NewJobEvent(kind, m_job.name, batch.isEmpty() ? NewJobKey() : batch);
    event.point = m_point;
    event.record = record;
    if (!m_rules.technician.isEmpty())
        event.technician = m_rules.technician;
    // A splicer known to be empty replaces the one NewJobEvent filled in; an empty name that is
    // not known leaves it.
    if (m_rules.splicerKnown || !m_rules.splicer.isEmpty())
        event.splicer = m_rules.splicer;
    if (held != m_state.held.constEnd()) {
        // A move is no new splice: who made it, with which splicer, stays.
        event.technician = held->technician;
        event.splicer = held->splicer;
        // The position left behind loses its status, unless the record is moved onto the place it
        // already holds. All reading through `held` ends here, before the insert below may
        // overwrite or shift its entry.
        if (held->position != m_point.position)
            m_state.status.remove(held->position);
    }
    result.event = event;
    result.again = m_again;
    m_state.held.insert(record.key, {m_point.position, event.technician, event.splicer});
    m_state.status.insert(m_point.position, judged == SpliceResult::Pass   ? PositionStatus::Pass
                                            : judged == SpliceResult::Fail ? PositionStatus::Fail
                                                                           : PositionStatus::Unknown);
    m_lastPlaced = m_point.position;
    // Under OnPass a failed splice keeps the point, so after a fail at S18 the next record goes to
    // S18 again, marked as a re-splice. An unknown judgement moves on like a pass.
    m_again = m_rules.advance == AdvanceRule::OnPass && judged == SpliceResult::Fail;
    if (!m_again)
        advance();
    return result;
}

// ---- The tally -----------------------------------------------------------------

void TPlacingTally::Add(const TPlaceResult &result)
{
    switch (result.outcome) {
    case PlaceOutcome::Placed:
        // The event is present only for a placed record; Place returns without one in the other
        // outcomes.
        m_placed.append({result.event->point.position, result.again});
        break;
    case PlaceOutcome::AlreadyPlaced:
        ++m_already;
        break;
    case PlaceOutcome::OtherJob:
        ++m_other;
        if (!m_otherJobs.contains(result.otherJob))
            m_otherJobs << result.otherJob;
        break;
    case PlaceOutcome::NoPosition:
        ++m_noPosition;
        break;
    }
}

QString TPlacingTally::Text() const
{
    // Runs of consecutive slots of a tray as one: "C1 T5 S18-S21".
    QStringList runs;
    // Follows the order of placing, without sorting. S18, S19, S18 again and S20 give S18-S19,
    // then S18 again, then S20, as a re-splice always stands by itself.
    for (qsizetype i = 0; i < m_placed.size();) {
        const TPlacedAt &first = m_placed.at(i);
        if (first.again) {
            runs << first.position.Text() + QStringLiteral(" again (re-splice)");
            ++i;
            continue;
        }
        qsizetype last = i;
        while (last + 1 < m_placed.size()) {
            const TPlacedAt &next = m_placed.at(last + 1);
            const TJobPosition &p = m_placed.at(last).position;
            // Each slot is compared with the one just before it, so a run only grows upwards by
            // one within a tray.
            if (next.again || next.position.closure != p.closure || next.position.tray != p.tray
                || next.position.slot != p.slot + 1)
                break;
            ++last;
        }
        QString run = first.position.Text();
        if (last > i)
            run += QStringLiteral("-S%1").arg(m_placed.at(last).position.slot);
        runs << run;
        i = last + 1;
    }
    QStringList parts;
    const QString where = runs.isEmpty() ? QString() : QStringLiteral(": ") + runs.join(QStringLiteral(", "));
    // Always present, even as "placed 0"; the parts below appear only when their count is above
    // zero.
    parts << QStringLiteral("placed %1%2").arg(m_placed.size()).arg(where);
    if (m_already > 0)
        parts << QStringLiteral("%1 already placed, left where %2")
                     .arg(m_already)
                     .arg(m_already == 1 ? QStringLiteral("it was") : QStringLiteral("they were"));
    if (m_other > 0)
        parts << QStringLiteral("%1 placed in another job (%2), not placed here")
                     .arg(m_other)
                     .arg(m_otherJobs.join(QStringLiteral(", ")));
    if (m_noPosition > 0)
        parts << QStringLiteral("%1 saved but not placed: %2")
                     .arg(m_noPosition)
                     .arg(m_noPositionReason.isEmpty() ? QStringLiteral("no position left that needs a splice")
                                                       : m_noPositionReason);
    return parts.join(QStringLiteral("; "));
}

/*
 * Turns a job's traces into loss figures per splice position, and words those figures for cells,
 * tooltips and reports. The work is in the OtdrLossesByPosition that takes TPositionFibres: it
 * groups the deciding traces by fibre, collects the closures each traced fibre passes, matches
 * once per fibre, and then lets each position pick its figures from what was seen. Judge sets
 * average and verdict last, when both fibres of the position have been asked. The overloads for
 * plan rows and for states only reduce their input to positions with fibres and pass it on.
 */
#include "OtdrPositions.h"

#include <QSet>

#include <algorithm>
#include <map>
#include <set>

QString OtdrVerdictText(TOtdrVerdict verdict)
{
    // There is no default label, so a compiler can warn of an enumerator without a case. NotFound
    // leaves the switch for the return below it, which also gives the function a result for a
    // value outside the enumeration.
    switch (verdict) {
    case TOtdrVerdict::Pass:
        return QStringLiteral("pass");
    case TOtdrVerdict::Fail:
        return QStringLiteral("fail");
    case TOtdrVerdict::NoLimit:
        return QStringLiteral("no limit");
    case TOtdrVerdict::AToBOnly:
        return QStringLiteral("A to B only");
    case TOtdrVerdict::BToAOnly:
        return QStringLiteral("B to A only");
    case TOtdrVerdict::BToANotFound:
        return QStringLiteral("B to A not found");
    case TOtdrVerdict::AToBNotFound:
        return QStringLiteral("A to B not found");
    case TOtdrVerdict::NotFound:
        break;
    }
    return QStringLiteral("not found");
}

QString OtdrVerdictWords(const TPositionOtdr &f)
{
    // Suspect() looks at the figures and the limit, not at the verdict, so the suffix can follow
    // each of the four verdicts with one direction measured.
    return f.Suspect() ? OtdrVerdictText(f.verdict) + QStringLiteral(", suspect") : OtdrVerdictText(f.verdict);
}

QString PositionOtdrText(const TPositionOtdr &f)
{
    // Rounding is for display only: Judge compares the unrounded average with the limit.
    const auto db = [](double value) { return QString::number(value, 'f', 3) + QStringLiteral(" dB"); };
    QStringList parts;
    if (f.aToBDb)
        parts << QStringLiteral("A to B %1").arg(db(*f.aToBDb));
    if (f.bToADb)
        parts << QStringLiteral("B to A %1").arg(db(*f.bToADb));
    if (f.averageDb)
        parts << QStringLiteral("average %1").arg(db(*f.averageDb));
    parts << OtdrVerdictWords(f);
    return QStringLiteral("%1 nm: %2").arg(f.wavelengthNm).arg(parts.join(QStringLiteral(", ")));
}

QString OtdrCellText(const TPositionOtdr &f)
{
    // A dash holds the place of a direction that was not measured, so the figure before the slash
    // is always A to B. An average exists only with both directions, so the longer form shows no
    // dash.
    const auto db = [](const std::optional<double> &v) { return v ? QString::number(*v, 'f', 3) : QStringLiteral("-"); };
    return f.averageDb ? QStringLiteral("%1 / %2 = %3 %4")
                             .arg(db(f.aToBDb), db(f.bToADb), db(f.averageDb), OtdrVerdictWords(f))
                       : QStringLiteral("%1 / %2 %3").arg(db(f.aToBDb), db(f.bToADb), OtdrVerdictWords(f));
}

QString OtdrColumnTitle(int wavelengthNm)
{
    return QStringLiteral("OTDR %1 nm (A>B / B>A = avg)").arg(wavelengthNm);
}

QString OtdrDetailText(const TPositionOtdr &f)
{
    // Without a limit the last marker is filled with an empty string, and the sentence ends after
    // the A end.
    return PositionOtdrText(f) + QStringLiteral("\nMeasured on %1 fibre %2; the closure lies %3 m from the A end%4.")
                                     .arg(f.cable)
                                     .arg(f.fibre)
                                     .arg(f.closureDistanceM, 0, 'f', 1)
                                     .arg(f.limitDb ? QStringLiteral("; OTDR limit %1 dB").arg(*f.limitDb) : QString())
           + (f.directionGuessed ? QStringLiteral("\nThe direction of a trace is guessed from the closures' distances: "
                                                  "name the cable's A end to decide it.")
                                 : QString());
}

namespace {

using TFibreKey = QPair<QString, int>;

// What was found at one wavelength, and from which ends a trace was taken
// at all (found or not).
struct TFound
{
    TPositionOtdr figure;
    // The two flags tell "no trace from that end" from "a trace that shows no event here", which
    // the empty optionals of the figure cannot do.
    bool tracedAToB = false;
    bool tracedBToA = false;
};

// The verdict of what was found, by the job's limit.
void Judge(TFound &found)
{
    TPositionOtdr &f = found.figure;
    // Cleared first, so that an average exists only while both directions do.
    f.averageDb.reset();
    if (f.aToBDb && f.bToADb) {
        // The margin of 1e-9 below absorbs binary rounding: 0.1 and 0.2 average to
        // 0.15000000000000002 as doubles, which would fail a limit of 0.15 without it.
        f.averageDb = (*f.aToBDb + *f.bToADb) / 2;
        if (!f.limitDb)
            f.verdict = TOtdrVerdict::NoLimit;
        else // losses are whole thousandths: an average on the limit passes
            f.verdict = *f.averageDb <= *f.limitDb + 1e-9 ? TOtdrVerdict::Pass : TOtdrVerdict::Fail;
    } else if (f.aToBDb) {
        // One direction alone gets no average, whatever the limit. With A to B at 0.250 and a
        // trace from B that shows nothing here the verdict is BToANotFound; with no trace from B
        // it is AToBOnly.
        f.verdict = found.tracedBToA ? TOtdrVerdict::BToANotFound : TOtdrVerdict::AToBOnly;
    } else if (f.bToADb) {
        f.verdict = found.tracedAToB ? TOtdrVerdict::AToBNotFound : TOtdrVerdict::BToAOnly;
    } else {
        f.verdict = TOtdrVerdict::NotFound;
    }
}

} // namespace

QHash<TJobPosition, QList<TPositionOtdr>> OtdrLossesByPosition(const QList<TPositionFibres> &positions,
                                                               const TJobOtdr &otdr, const TMatchSettings &settings)
{
    // The traces that decide for each fibre, as matching takes them: one
    // per wavelength and direction, so that a re-test replaces what an
    // earlier trace measured.
    QHash<TFibreKey, QList<TTraceEvents>> tracesOf;
    // Kept per wavelength, because one fibre's 1310 nm trace may be guessed while its 1550 nm
    // trace is not.
    QHash<TFibreKey, QSet<int>> guessedAt; // the wavelengths a fibre's direction was guessed at
    for (const TJobTrace &trace : DecidingTraces(otdr.traces)) {
        // Matching is given only the events, so the direction of the tie and the wavelength of the
        // trace are written into this copy first.
        TTraceEvents events = trace.events;
        // Dereferenced without a test: this relies on DecidingTraces returning only traces whose
        // tie has a direction.
        events.direction = *trace.tie.direction;
        events.wavelengthNm = trace.wavelengthNm;
        tracesOf[{trace.tie.cable, trace.tie.fibre}].append(events);
        if (trace.tie.guessed)
            guessedAt[{trace.tie.cable, trace.tie.fibre}].insert(trace.wavelengthNm);
    }
    QHash<TJobPosition, QList<TPositionOtdr>> result;
    if (tracesOf.isEmpty())
        return result;

    // Fibre A comes first, and the loops below depend on that order to prefer its figures. A
    // position with the same fibre on both sides yields one key, so it is not asked twice.
    const auto fibresOf = [](const TPositionFibres &p) {
        QList<TFibreKey> keys{{p.fibres.cableA, p.fibres.fibreA}};
        if (TFibreKey{p.fibres.cableB, p.fibres.fibreB} != keys.first())
            keys.append({p.fibres.cableB, p.fibres.fibreB});
        return keys;
    };
    // The closures each traced fibre passes.
    QHash<TFibreKey, QList<TClosure>> stops;
    for (const TPositionFibres &p : positions) {
        // A closure without a distance cannot be looked for on a trace, so it becomes no stop, and
        // its positions end without an entry in the result.
        const auto distance = otdr.closureDistanceM.constFind(p.position.closure);
        if (distance == otdr.closureDistanceM.constEnd())
            continue;
        for (const TFibreKey &key : fibresOf(p)) {
            // An empty cable or a number of 0 stands for a fibre that was left out. Fibres without
            // traces are skipped too, so matching runs only for those that have some.
            if (key.first.isEmpty() || key.second <= 0 || !tracesOf.contains(key))
                continue;
            QList<TClosure> &closures = stops[key];
            // Several positions in a closure may name the same fibre; matching still gets the
            // closure once.
            if (std::none_of(closures.cbegin(), closures.cend(),
                             [&](const TClosure &c) { return c.name == p.position.closure; }))
                closures.append(TClosure{p.position.closure, *distance});
        }
    }

    TMatchSettings unjudged = settings;
    unjudged.limitDb = 0; // judged here, with the job's limit or none
    // What each traced fibre's traces saw at each closure, per wavelength.
    QHash<TFibreKey, QHash<QString, std::map<int, TClosureLoss>>> seen;
    // Matching runs once per fibre with all its closures, not once per position. The inner
    // std::map keeps wavelengths in ascending order.
    for (auto it = stops.cbegin(); it != stops.cend(); ++it)
        for (const TClosureLoss &loss : MatchClosures(tracesOf.value(it.key()), it.value(), unjudged))
            seen[it.key()][loss.closure][loss.wavelengthNm] = loss;

    // A position both of whose fibres were traced takes each direction
    // from its fibre A where that fibre's traces show it, else from its
    // fibre B: a rule of the plan, the same on every run.
    for (const TPositionFibres &p : positions) {
        // A position listed twice keeps the figures of its first entry.
        if (result.contains(p.position))
            continue;
        std::map<int, TFound> byWavelength;
        for (const TFibreKey &key : fibresOf(p)) {
            const auto fibre = seen.constFind(key);
            if (fibre == seen.constEnd())
                continue;
            const auto at = fibre->constFind(p.position.closure);
            if (at == fibre->constEnd())
                continue;
            for (const auto &[wavelength, loss] : *at) {
                // The first fibre seen at a wavelength gives the figure its cable, number and
                // distance; the second can only add a missing direction. If K1:5 shows A to B
                // 0.052 and K2:5 shows B to A 0.071, the figure names K1:5 and averages 0.0615.
                auto found = byWavelength.find(wavelength);
                if (found == byWavelength.end()) {
                    TPositionOtdr f;
                    f.wavelengthNm = wavelength;
                    f.cable = key.first;
                    f.fibre = key.second;
                    f.closureDistanceM = loss.distanceFromAM;
                    f.limitDb = otdr.limitDb;
                    found = byWavelength.emplace(wavelength, TFound{f}).first;
                }
                TPositionOtdr &f = found->second.figure;
                if (!f.aToBDb && loss.aToB)
                    f.aToBDb = loss.aToB->lossDb;
                if (!f.bToADb && loss.bToA)
                    f.bToADb = loss.bToA->lossDb;
                // Combined over both fibres: a trace of either one from an end is enough to make a
                // missing loss "not found" instead of "only".
                found->second.tracedAToB |= loss.tracedAToB;
                found->second.tracedBToA |= loss.tracedBToA;
                if ((loss.aToB || loss.bToA) && guessedAt.value(key).contains(wavelength))
                    f.directionGuessed = true;
            }
        }
        // No empty list is stored, so a position in the result has at least one figure.
        if (byWavelength.empty())
            continue;
        QList<TPositionOtdr> list;
        for (auto &[wavelength, found] : byWavelength) {
            // Judged only now, because the second fibre may have supplied the other direction.
            Judge(found);
            list.append(found.figure);
        }
        result.insert(p.position, list);
    }
    return result;
}

QHash<TJobPosition, QList<TPositionOtdr>> OtdrLossesByPosition(const QList<TPlanRow> &plan, const TJobOtdr &otdr,
                                                               const TMatchSettings &settings)
{
    QList<TPositionFibres> positions;
    positions.reserve(plan.size());
    for (const TPlanRow &row : plan)
        if (row.type == PlanType::Splice)
            positions.append({row.position, row.fibres});
    return OtdrLossesByPosition(positions, otdr, settings);
}

QHash<TJobPosition, QList<TPositionOtdr>> OtdrLossesByPosition(const QList<TPositionState> &states,
                                                               const TJobOtdr &otdr, const TMatchSettings &settings)
{
    QList<TPositionFibres> positions;
    positions.reserve(states.size());
    // A state without a plan row has no type that would rule a splice out, so it is kept; the test
    // for the row must come before the row is read.
    for (const TPositionState &state : states)
        if (!state.plan || state.plan->type == PlanType::Splice)
            positions.append({state.position, state.fibres});
    return OtdrLossesByPosition(positions, otdr, settings);
}

QList<int> OtdrWavelengths(const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition)
{
    // The set removes repeats and sorts in one go.
    std::set<int> wavelengths;
    for (const QList<TPositionOtdr> &figures : byPosition)
        for (const TPositionOtdr &f : figures)
            wavelengths.insert(f.wavelengthNm);
    return QList<int>(wavelengths.begin(), wavelengths.end());
}

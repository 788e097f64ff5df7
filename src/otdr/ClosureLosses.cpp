/*
 * Matches the events of OTDR traces to a cable's closures and judges the splice loss at each
 * closure per wavelength. TraceEventsOf reduces a read trace to direction, wavelength, events and
 * length. DistanceOnTrace converts a distance from the A end to the trace's own scale, for the
 * marks on a curve and for the matching alike. MatchClosures looks for each closure on one trace
 * per direction, averages the two losses and sets the verdict that VerdictText words.
 */
#include "ClosureLosses.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

// Finds the event nearest to where the closure should be, within the tolerance. For a closure 2000
// m from A on a 5000 m trace from B, the expected place is 3000 m; with 1 % and at least 20 m the
// tolerance is 30 m, so an event at 3025 m counts and one at 3031 m does not.
std::optional<TSpliceSighting> Sight(const TTraceEvents &trace, double closureFromAM, const TMatchSettings &settings)
{
    const double expected = DistanceOnTrace(trace, closureFromAM);
    const double tolerance = MatchTolerance(expected, settings);
    std::optional<TSpliceSighting> best;
    // Starting at the tolerance lets one comparison test both the limit and the nearest so far. An
    // event exactly on the limit counts, and of two equally near ones the later wins.
    double bestGap = tolerance;
    for (int i = 0; i < trace.events.size(); ++i) {
        const TTraceEvents::Event &event = trace.events[i];
        const bool launch = i == 0 && event.distanceM <= 0;
        if (launch || event.kind == TEventKind::End)
            continue;
        const double gap = std::abs(event.distanceM - expected);
        if (gap <= bestGap) {
            bestGap = gap;
            best = TSpliceSighting{event.number, event.distanceM, event.lossDb};
        }
    }
    return best;
}

// With several traces of the same wavelength and direction the first in the list decides, so the
// caller's order matters. The pointer is into that list.
const TTraceEvents *FirstOf(const QList<TTraceEvents> &traces, int wavelengthNm, TTraceDirection direction)
{
    for (const TTraceEvents &trace : traces)
        if (trace.wavelengthNm == wavelengthNm && trace.direction == direction)
            return &trace;
    return nullptr;
}

} // namespace

TTraceEvents TraceEventsOf(const TSorTrace &trace, TTraceDirection direction)
{
    TTraceEvents result;
    result.direction = direction;
    result.wavelengthNm = trace.WavelengthNm();
    if (!trace.keyEvents)
        return result;
    // The file's losses are in thousandths of a dB: 250 becomes 0.25.
    for (const TSorKeyEvent &event : trace.keyEvents->events)
        result.events.append({event.number, trace.EventDistanceM(event), event.loss / 1000.0, event.Kind()});
    // The length is the place of the first end event, or of the last event if none is marked as
    // the end.
    const auto end = std::find_if(result.events.cbegin(), result.events.cend(),
                                  [](const TTraceEvents::Event &event) { return event.kind == TEventKind::End; });
    if (end != result.events.cend())
        result.lengthM = end->distanceM;
    else if (!result.events.isEmpty())
        result.lengthM = result.events.last().distanceM;
    return result;
}

double DistanceOnTrace(const TTraceEvents &trace, double closureFromAM)
{
    // A trace taken from B measures the closure from the other end.
    return trace.direction == TTraceDirection::AToB ? closureFromAM : trace.lengthM - closureFromAM;
}

QList<TClosureMark> ClosureMarks(const TTraceEvents &trace, const QList<TClosure> &closures)
{
    QList<TClosureMark> marks;
    for (const TClosure &closure : closures) {
        // Negative if the closure is farther from A than a trace from B is long: 5200 m on 5000 m
        // gives -200. A trace with no length above 0 has no upper bound to test.
        const double at = DistanceOnTrace(trace, closure.distanceFromAM);
        // A closure beyond the fibre's end as this trace measured it is on
        // no part of its curve (a distance from the wrong cable, a trace
        // cut short): marked nowhere rather than somewhere false.
        if (at >= 0 && (trace.lengthM <= 0 || at <= trace.lengthM))
            marks.append({closure.name, at});
    }
    std::stable_sort(marks.begin(), marks.end(),
                     [](const TClosureMark &a, const TClosureMark &b) { return a.distanceM < b.distanceM; });
    return marks;
}

double MatchTolerance(double measuredDistanceM, const TMatchSettings &settings)
{
    // The percentage rules on long distances and the minimum on short ones: with 1 % and 20 m,
    // 5000 m gives 50 and 1000 m gives 20.
    return std::max(std::abs(measuredDistanceM) * settings.tolerancePercent / 100.0, settings.toleranceMinM);
}

QList<TClosureLoss> MatchClosures(const QList<TTraceEvents> &traces, const QList<TClosure> &closures,
                                  const TMatchSettings &settings)
{
    // The set yields each wavelength once in ascending order, so the results are grouped by
    // wavelength and, within it, in the closures' order.
    std::set<int> wavelengths;
    for (const TTraceEvents &trace : traces)
        wavelengths.insert(trace.wavelengthNm);
    QList<TClosureLoss> losses;
    for (int wavelength : wavelengths) {
        const TTraceEvents *aToB = FirstOf(traces, wavelength, TTraceDirection::AToB);
        const TTraceEvents *bToA = FirstOf(traces, wavelength, TTraceDirection::BToA);
        for (const TClosure &closure : closures) {
            TClosureLoss loss;
            loss.closure = closure.name;
            loss.distanceFromAM = closure.distanceFromAM;
            loss.wavelengthNm = wavelength;
            loss.tracedAToB = aToB != nullptr;
            loss.tracedBToA = bToA != nullptr;
            if (aToB)
                loss.aToB = Sight(*aToB, closure.distanceFromAM, settings);
            if (bToA)
                loss.bToA = Sight(*bToA, closure.distanceFromAM, settings);
            if (loss.aToB && loss.bToA) {
                // A splice can read as a gain from one end and a loss from the other; 0.30 and
                // -0.10 average to 0.10.
                loss.averageDb = (loss.aToB->lossDb + loss.bToA->lossDb) / 2;
                // Losses are whole thousandths of a dB: an average on the
                // limit passes, whatever the rounding of the halves.
                const bool within = *loss.averageDb <= settings.limitDb + 1e-9;
                loss.verdict = within ? TLossVerdict::Pass : TLossVerdict::Fail;
            } else if (loss.aToB || loss.bToA) {
                loss.verdict = TLossVerdict::OneDirection;
            }
            losses.append(loss);
        }
    }
    return losses;
}

QString VerdictText(const TClosureLoss &loss)
{
    switch (loss.verdict) {
    case TLossVerdict::Pass:
        return QStringLiteral("Pass");
    case TLossVerdict::Fail:
        return QStringLiteral("Fail");
    case TLossVerdict::OneDirection:
        // The traced flags separate a direction that was measured without a matching event from
        // one that has no trace at this wavelength.
        if (loss.aToB)
            return loss.tracedBToA ? QStringLiteral("B to A not found") : QStringLiteral("A to B only");
        return loss.tracedAToB ? QStringLiteral("A to B not found") : QStringLiteral("B to A only");
    case TLossVerdict::NotFound:
        break;
    }
    return QStringLiteral("Not found");
}

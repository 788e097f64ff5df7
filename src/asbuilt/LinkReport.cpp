/*
 * Reports on each traced fibre: the splices that join it, in order along the route, and its
 * measured total loss against the budget. BuildLinkReport groups the deciding traces by fibre,
 * gathers the splices in one pass over the positions, and then puts each link together, with EndOf
 * judging one trace at a time. The remaining functions word the results and look up the end or
 * splice figure for a wavelength.
 */
#include "LinkReport.h"

#include "UAddrDef.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

QString Db(double value)
{
    return QString::number(value, 'f', 3);
}

// Judges one trace. Its tie must hold a direction, which is read without a test; budget and total
// loss may both be absent.
TLinkEnd EndOf(const TJobTrace &trace, const TLinkBudget &budget, int splices)
{
    TLinkEnd end;
    end.direction = *trace.tie.direction;
    end.wavelengthNm = trace.wavelengthNm;
    end.traceId = trace.id;
    end.fileName = trace.fileName;
    end.lengthM = trace.events.lengthM;
    end.totalLossDb = trace.totalLossDb;
    if (budget.IsSet())
        end.budgetDb = budget.For(end.lengthM, splices);
    // A missing budget is reported before a missing total, so a trace with neither reads as having
    // no budget.
    if (!end.budgetDb)
        end.verdict = TLinkVerdict::NoBudget;
    else if (!end.totalLossDb)
        end.verdict = TLinkVerdict::NoTotal;
    else
        // A figure printed to the thousandth equal to the budget passes.
        end.verdict = *end.totalLossDb <= *end.budgetDb + 1e-9 ? TLinkVerdict::Pass : TLinkVerdict::Fail;
    return end;
}

} // namespace

// Ends without a budget or a total do not make a link fail, and neither does a link without ends.
bool TLink::Failed() const
{
    return std::any_of(ends.cbegin(), ends.cend(), [](const TLinkEnd &e) { return e.verdict == TLinkVerdict::Fail; });
}

QString TLink::Name() const
{
    return QStringLiteral("%1 fibre %2").arg(cable).arg(fibre);
}

QString TLinkReport::SummaryText() const
{
    // Counts fibres and not ends: one over its budget in both directions counts once.
    const auto failed = std::count_if(links.cbegin(), links.cend(), [](const TLink &l) { return l.Failed(); });
    return QStringLiteral("%1, %2 over its budget")
        .arg(Counted(links.size(), "traced fibre", "traced fibres"), CountText(failed));
}

TLinkReport BuildLinkReport(const QList<TPositionState> &states,
                            const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition, const TJobOtdr &otdr)
{
    TLinkReport report;
    report.budget = otdr.budget;
    report.limitDb = otdr.limitDb;
    // The traced fibres, each with its deciding traces.
    std::map<std::pair<QString, int>, QList<TJobTrace>> deciding;
    // A fibre may have several deciding traces, differing in direction or wavelength; each becomes
    // an end of the same link.
    for (const TJobTrace &trace : DecidingTraces(otdr.traces))
        deciding[{trace.tie.cable, trace.tie.fibre}].append(trace);
    std::vector<std::pair<QString, int>> fibres;
    for (const auto &[fibre, traces] : deciding)
        fibres.push_back(fibre);
    // The map is sorted by plain text comparison, so the fibres are put in CompareNames order
    // here, then by number within a cable.
    std::stable_sort(fibres.begin(), fibres.end(), [](const auto &a, const auto &b) {
        const int byCable = CompareNames(a.first, b.first);
        return byCable != 0 ? byCable < 0 : a.second < b.second;
    });

    // The splices joining each traced fibre, in one pass: a job of 28,800
    // positions may have a thousand traced fibres.
    std::map<std::pair<QString, int>, QList<const TPositionState *>> joining;
    for (const TPositionState &state : states) {
        // A planned position of another type joins nothing. One without a plan is taken as a
        // splice.
        if (state.plan && state.plan->type != PlanType::Splice)
            continue;
        const auto a = std::make_pair(state.fibres.cableA, state.fibres.fibreA);
        const auto b = std::make_pair(state.fibres.cableB, state.fibres.fibreB);
        // A splice between two traced fibres belongs to both links; the test below keeps one with
        // the same fibre on both sides from being listed twice. The pointers lead into `states`,
        // which must stay unchanged while the report is built.
        if (deciding.count(a) > 0)
            joining[a].append(&state);
        if (b != a && deciding.count(b) > 0)
            joining[b].append(&state);
    }

    // Gathers wavelengths from splice figures as well as traces, so one found in only one of them
    // is still listed; the set keeps them distinct and ascending.
    std::set<int> wavelengths;
    for (const auto &[cable, fibre] : fibres) {
        TLink link;
        link.cable = cable;
        link.fibre = fibre;
        // A traced fibre without splices gets an empty list here and is still reported with its
        // ends.
        for (const TPositionState *joined : joining[{cable, fibre}]) {
            const TPositionState &state = *joined;
            TLinkSplice splice{state.position, state.fibres, std::nullopt, byPosition.value(state.position)};
            // A closure whose distance is not known leaves distanceM unset, which the sort below
            // relies on.
            const auto distance = otdr.closureDistanceM.constFind(state.position.closure);
            if (distance != otdr.closureDistanceM.constEnd())
                splice.distanceM = *distance;
            for (const TPositionOtdr &figure : splice.figures)
                wavelengths.insert(figure.wavelengthNm);
            link.splices.append(splice);
        }
        // States come in position order: a stable sort keeps it among
        // closures at the same distance.
        std::stable_sort(link.splices.begin(), link.splices.end(), [](const TLinkSplice &a, const TLinkSplice &b) {
            // Known distances come before unknown ones: 120 m, unknown, 40 m becomes 40 m, 120 m,
            // unknown. Past this test both are known or both are not, so the second may be read
            // once the first is found set.
            if (a.distanceM.has_value() != b.distanceM.has_value())
                return a.distanceM.has_value();
            return a.distanceM && *a.distanceM < *b.distanceM;
        });
        for (const TJobTrace &trace : deciding[{cable, fibre}]) {
            // Has to follow the splice loop, because the number of splices goes into the budget.
            link.ends.append(EndOf(trace, otdr.budget, link.splices.size()));
            wavelengths.insert(trace.wavelengthNm);
        }
        std::stable_sort(link.ends.begin(), link.ends.end(), [](const TLinkEnd &a, const TLinkEnd &b) {
            // By wavelength, and within one the A to B end before the B to A end.
            if (a.wavelengthNm != b.wavelengthNm)
                return a.wavelengthNm < b.wavelengthNm;
            return a.direction == TTraceDirection::AToB && b.direction == TTraceDirection::BToA;
        });
        report.links.append(link);
    }
    report.wavelengths = QList<int>(wavelengths.begin(), wavelengths.end());
    return report;
}

QString LinkVerdictText(TLinkVerdict verdict)
{
    switch (verdict) {
    case TLinkVerdict::Pass:
        return QStringLiteral("pass");
    case TLinkVerdict::Fail:
        return QStringLiteral("fail");
    case TLinkVerdict::NoBudget:
        return QStringLiteral("no budget");
    case TLinkVerdict::NoTotal:
        return QStringLiteral("no total in the file");
    }
    return {};
}

// A total of 3.2 dB within a budget of 4.5 dB reads "3.200 dB of 4.500 pass"; with no budget
// "3.200 dB, no budget". A null end, as FindLinkEnd returns for no match, gives "-".
QString LinkEndCellText(const TLinkEnd *end)
{
    if (!end)
        return QStringLiteral("-");
    const QString total = end->totalLossDb ? QStringLiteral("%1 dB").arg(Db(*end->totalLossDb)) : QStringLiteral("-");
    if (end->verdict == TLinkVerdict::NoBudget || !end->budgetDb)
        return QStringLiteral("%1, %2").arg(total, LinkVerdictText(end->verdict));
    return QStringLiteral("%1 of %2 %3").arg(total, Db(*end->budgetDb), LinkVerdictText(end->verdict));
}

// Returns the first match, or null. The pointer leads into link.ends and holds only while the link
// exists and its ends are not changed.
const TLinkEnd *FindLinkEnd(const TLink &link, TTraceDirection direction, int wavelengthNm)
{
    for (const TLinkEnd &end : link.ends)
        if (end.direction == direction && end.wavelengthNm == wavelengthNm)
            return &end;
    return nullptr;
}

// Null where the splice has no figure at this wavelength; otherwise a pointer into splice.figures,
// bound to the splice in the same way.
const TPositionOtdr *FindSpliceFigure(const TLinkSplice &splice, int wavelengthNm)
{
    for (const TPositionOtdr &figure : splice.figures)
        if (figure.wavelengthNm == wavelengthNm)
            return &figure;
    return nullptr;
}

#include "OtdrPositions.h"

#include <algorithm>
#include <map>
#include <set>

QString OtdrVerdictText(TOtdrVerdict verdict)
{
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
    case TOtdrVerdict::NotFound:
        break;
    }
    return QStringLiteral("not found");
}

QString PositionOtdrText(const TPositionOtdr &f)
{
    const auto db = [](double value) { return QString::number(value, 'f', 3) + QStringLiteral(" dB"); };
    QStringList parts;
    if (f.aToBDb)
        parts << QStringLiteral("A to B %1").arg(db(*f.aToBDb));
    if (f.bToADb)
        parts << QStringLiteral("B to A %1").arg(db(*f.bToADb));
    if (f.averageDb)
        parts << QStringLiteral("average %1").arg(db(*f.averageDb));
    parts << OtdrVerdictText(f.verdict);
    return QStringLiteral("%1 nm: %2").arg(f.wavelengthNm).arg(parts.join(QStringLiteral(", ")));
}

QString OtdrCellText(const TPositionOtdr &f)
{
    const auto db = [](const std::optional<double> &v) { return v ? QString::number(*v, 'f', 3) : QStringLiteral("-"); };
    return f.averageDb ? QStringLiteral("%1 / %2 = %3 %4")
                             .arg(db(f.aToBDb), db(f.bToADb), db(f.averageDb), OtdrVerdictText(f.verdict))
                       : QStringLiteral("%1 / %2 %3").arg(db(f.aToBDb), db(f.bToADb), OtdrVerdictText(f.verdict));
}

QString OtdrColumnTitle(int wavelengthNm)
{
    return QStringLiteral("OTDR %1 nm (A>B / B>A = avg)").arg(wavelengthNm);
}

QString OtdrDetailText(const TPositionOtdr &f)
{
    return PositionOtdrText(f) + QStringLiteral("\nMeasured on %1 fibre %2; the closure lies %3 m from the A end%4.")
                                     .arg(f.cable)
                                     .arg(f.fibre)
                                     .arg(f.closureDistanceM, 0, 'f', 1)
                                     .arg(f.limitDb ? QStringLiteral("; OTDR limit %1 dB").arg(*f.limitDb) : QString());
}

namespace {

using TFibreKey = QPair<QString, int>;

// The verdict of what was found, by the job's limit.
void Judge(TPositionOtdr &f)
{
    f.averageDb.reset();
    if (f.aToBDb && f.bToADb) {
        f.averageDb = (*f.aToBDb + *f.bToADb) / 2;
        if (!f.limitDb)
            f.verdict = TOtdrVerdict::NoLimit;
        else // losses are whole thousandths: an average on the limit passes
            f.verdict = *f.averageDb <= *f.limitDb + 1e-9 ? TOtdrVerdict::Pass : TOtdrVerdict::Fail;
    } else if (f.aToBDb) {
        f.verdict = TOtdrVerdict::AToBOnly;
    } else if (f.bToADb) {
        f.verdict = TOtdrVerdict::BToAOnly;
    } else {
        f.verdict = TOtdrVerdict::NotFound;
    }
}

} // namespace

QHash<TJobPosition, QList<TPositionOtdr>> OtdrLossesByPosition(const QList<TPositionFibres> &positions,
                                                               const TJobOtdr &otdr, const TMatchSettings &settings)
{
    // The tied traces of each fibre, as matching takes them.
    QHash<TFibreKey, QList<TTraceEvents>> tracesOf;
    for (const TJobTrace &trace : otdr.traces) {
        if (!trace.tie.IsComplete())
            continue;
        TTraceEvents events = trace.events;
        events.direction = *trace.tie.direction;
        events.wavelengthNm = trace.wavelengthNm;
        tracesOf[{trace.tie.cable, trace.tie.fibre}].append(events);
    }
    QHash<TJobPosition, QList<TPositionOtdr>> result;
    if (tracesOf.isEmpty())
        return result;

    // The closures each traced fibre passes, with the positions there.
    struct TStop
    {
        QList<TClosure> closures;
        QHash<QString, QList<TJobPosition>> positions;
    };
    QHash<TFibreKey, TStop> stops;
    for (const TPositionFibres &p : positions) {
        const auto distance = otdr.closureDistanceM.constFind(p.position.closure);
        if (distance == otdr.closureDistanceM.constEnd())
            continue;
        for (const TFibreKey &key : {TFibreKey{p.fibres.cableA, p.fibres.fibreA}, TFibreKey{p.fibres.cableB, p.fibres.fibreB}}) {
            if (key.first.isEmpty() || key.second <= 0 || !tracesOf.contains(key))
                continue;
            TStop &stop = stops[key];
            QList<TJobPosition> &at = stop.positions[p.position.closure];
            if (at.isEmpty())
                stop.closures.append(TClosure{p.position.closure, *distance});
            if (!at.contains(p.position))
                at.append(p.position);
        }
    }

    TMatchSettings unjudged = settings;
    unjudged.limitDb = 0; // judged here, with the job's limit or none
    // Per position and wavelength; a position both of whose fibres were
    // traced takes each direction from the first fibre that shows it.
    QHash<TJobPosition, std::map<int, TPositionOtdr>> figures;
    for (auto it = stops.cbegin(); it != stops.cend(); ++it) {
        const QList<TClosureLoss> losses = MatchClosures(tracesOf.value(it.key()), it->closures, unjudged);
        for (const TClosureLoss &loss : losses) {
            for (const TJobPosition &position : it->positions.value(loss.closure)) {
                auto &byWavelength = figures[position];
                auto found = byWavelength.find(loss.wavelengthNm);
                if (found == byWavelength.end()) {
                    TPositionOtdr f;
                    f.wavelengthNm = loss.wavelengthNm;
                    f.cable = it.key().first;
                    f.fibre = it.key().second;
                    f.closureDistanceM = loss.distanceFromAM;
                    f.limitDb = otdr.limitDb;
                    found = byWavelength.emplace(loss.wavelengthNm, f).first;
                }
                TPositionOtdr &f = found->second;
                if (!f.aToBDb && loss.aToB)
                    f.aToBDb = loss.aToB->lossDb;
                if (!f.bToADb && loss.bToA)
                    f.bToADb = loss.bToA->lossDb;
            }
        }
    }
    result.reserve(figures.size());
    for (auto it = figures.begin(); it != figures.end(); ++it) {
        QList<TPositionOtdr> list;
        for (auto &[wavelength, f] : it.value()) {
            Judge(f);
            list.append(f);
        }
        result.insert(it.key(), list);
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
    for (const TPositionState &state : states)
        if (!state.plan || state.plan->type == PlanType::Splice)
            positions.append({state.position, state.fibres});
    return OtdrLossesByPosition(positions, otdr, settings);
}

QList<int> OtdrWavelengths(const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition)
{
    std::set<int> wavelengths;
    for (const QList<TPositionOtdr> &figures : byPosition)
        for (const TPositionOtdr &f : figures)
            wavelengths.insert(f.wavelengthNm);
    return QList<int>(wavelengths.begin(), wavelengths.end());
}

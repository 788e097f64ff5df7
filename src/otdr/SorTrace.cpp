/*
 * Turns the raw units of a decoded trace into metres, nanometres, decibels and event kinds, and
 * finds or marks entries in its block list. Distances go through DistanceM, so the trace's own
 * group index scales them. Results are worked out from the fields on each call, so an edit shows
 * at once.
 */
#include "SorTrace.h"

#include <cmath>

namespace {

// The speed of light in vacuum, metres per 100 ps.
constexpr double kLightMetresPer100ps = 299792458.0 * 1e-10;

} // namespace

TEventKind TSorKeyEvent::Kind() const
{
    // The end mark wins over reflectivity: 1E9999 is End, while 1F9999 is Reflective.
    if (HowFound() == 'E')
        return TEventKind::End;
    // '1' reflective, '2' reflective with the receiver saturated.
    const char kind = code.isEmpty() ? '0' : code.at(0);
    return kind == '1' || kind == '2' ? TEventKind::Reflective : TEventKind::NonReflective;
}

const TSorBlockEntry *TSorTrace::Entry(const QByteArray &name) const
{
    for (const TSorBlockEntry &entry : blocks)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

TSorGeneral &TSorTrace::EditGeneral()
{
    if (!general)
        general.emplace();
    for (TSorBlockEntry &entry : blocks)
        if (entry.name == SorBlock::kGeneral) {
            // Without this flag WriteSor would copy the bytes as read and the edit would be lost.
            entry.fromValues = true;
            return *general;
        }
    // Where the format puts it: first after the map.
    TSorBlockEntry entry;
    entry.name = SorBlock::kGeneral;
    entry.version = mapVersion;
    entry.fromValues = true;
    blocks.prepend(entry);
    return *general;
}

double TSorTrace::DistanceM(double time) const
{
    // At an index of 1.468, 10,000 units are about 204.2 m.
    return time * kLightMetresPer100ps / IndexOfRefraction();
}

QDateTime TSorTrace::DateTimeUtc() const
{
    return QDateTime::fromSecsSinceEpoch(fixed.dateTime, Qt::UTC);
}

double TSorTrace::ActualWavelengthNm() const
{
    const double asWritten = fixed.actualWavelength / 10.0;
    const int nominal = general ? general->nominalWavelengthNm : 0;
    // With nominal 1550, a stored 15500 gives 1550.0 as tenths; a stored 1550 would give 155.0, so
    // it is taken as nm.
    if (nominal > 0 && std::abs(fixed.actualWavelength - nominal) < std::abs(asWritten - nominal))
        return fixed.actualWavelength;
    return asWritten;
}

int TSorTrace::WavelengthNm() const
{
    if (general && general->nominalWavelengthNm > 0)
        return general->nominalWavelengthNm;
    return static_cast<int>(std::lround(ActualWavelengthNm()));
}

double TSorTrace::SampleTime() const
{
    // A spacing of 25,000 is 2.5 units a point.
    return fixed.dataSpacing.isEmpty() ? 0.0 : fixed.dataSpacing.first() / 10000.0;
}

qint64 TSorTrace::PointCount() const
{
    if (!dataPoints || dataPoints->traces.isEmpty())
        return 0;
    return static_cast<qint64>(dataPoints->traces.first().points.size());
}

double TSorTrace::FirstPointM() const
{
    const qint32 userOffset = general ? general->userOffset : 0;
    return DistanceM(static_cast<double>(fixed.acquisitionOffset) - userOffset);
}

double TSorTrace::LevelDb(qint64 index) const
{
    // Needs data points and an index from 0 to below PointCount; a point of 20000 at scale 1000
    // gives -20 dB.
    const TSorDataTrace &trace = dataPoints->traces.first();
    return -(trace.points[static_cast<size_t>(index)] * (trace.scaleFactor / 1000.0)) / 1000.0;
}

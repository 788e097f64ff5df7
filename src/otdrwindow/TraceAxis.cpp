/*
 * Picks round tick steps for an axis and formats their labels. Both axes go through Ticks, which
 * works out the step in the displayed unit but keeps tick values in the axis's own unit.
 */
#include "TraceAxis.h"

#include <algorithm>
#include <cmath>

namespace {

TAxisTicks Ticks(double from, double to, int maxTicks, const QString &unit, double divisor)
{
    TAxisTicks ticks;
    ticks.unit = unit;
    ticks.divisor = divisor;
    // The lower limit keeps an empty or reversed range from giving a zero step.
    const double span = std::max((to - from) / divisor, 1e-9);
    // For 0 to 3000 m and 8 ticks, 3 km / 8 = 0.375 rounds up to 0.5, so the step is 500 m with
    // one decimal.
    ticks.step = NiceStep(span / std::max(1, maxTicks)) * divisor;
    ticks.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(ticks.step / divisor) + 1e-9)));
    for (double value = std::ceil(from / ticks.step) * ticks.step; value <= to + ticks.step * 1e-9;
         value += ticks.step)
        ticks.values.append(value);
    return ticks;
}

} // namespace

QString TAxisTicks::Label(double value) const
{
    const double shown = value / divisor;
    // No "-0" for a tick at zero.
    return QString::number(std::abs(shown) < 1e-12 ? 0.0 : shown, 'f', decimals);
}

double NiceStep(double roughStep)
{
    if (roughStep <= 0)
        return 1;
    const double power = std::pow(10.0, std::floor(std::log10(roughStep)));
    for (double nice : {1.0, 2.0, 5.0})
        if (nice * power >= roughStep * (1 - 1e-9))
            return nice * power;
    return 10 * power;
}

TAxisTicks DistanceTicks(double fromM, double toM, int maxTicks)
{
    const bool km = toM - fromM >= 2000;
    return Ticks(fromM, toM, maxTicks, km ? QStringLiteral("km") : QStringLiteral("m"), km ? 1000 : 1);
}

TAxisTicks LevelTicks(double lowDb, double highDb, int maxTicks)
{
    return Ticks(lowDb, highDb, maxTicks, QStringLiteral("dB"), 1);
}

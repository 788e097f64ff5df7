/*
 * Samples a trace's first data trace into levels in dB over evenly spaced metres; without points
 * or a positive sample time the curve stays as constructed.
 */
#include "TraceCurve.h"

TTraceCurve CurveOf(const TSorTrace &trace)
{
    TTraceCurve curve;
    const qint64 count = trace.PointCount();
    if (count == 0 || trace.SampleTime() <= 0)
        return curve;
    curve.firstM = trace.FirstPointM();
    curve.stepM = trace.SampleSpacingM();
    curve.levelsDb.resize(static_cast<size_t>(count));
    for (qint64 i = 0; i < count; ++i)
        curve.levelsDb[static_cast<size_t>(i)] = static_cast<float>(trace.LevelDb(i));
    return curve;
}

/*
 * Cuts the curve to the asked range by index and, if that still holds more than two points per
 * column, keeps only each column's extremes. The result has at most twice as many points as
 * columns.
 */
#include "TraceDecimator.h"

#include <algorithm>
#include <cmath>

QVector<QPointF> DecimateCurve(const TTraceCurve &curve, double fromM, double toM, int columns)
{
    QVector<QPointF> points;
    if (curve.IsEmpty() || columns <= 0 || toM < fromM)
        return points;
    const auto last = static_cast<qint64>(curve.levelsDb.size()) - 1;
    const qint64 first = std::clamp<qint64>(qint64(std::floor((fromM - curve.firstM) / curve.stepM)), 0, last);
    const qint64 end = std::clamp<qint64>(qint64(std::ceil((toM - curve.firstM) / curve.stepM)), 0, last);
    const qint64 count = end - first + 1;
    const auto at = [&curve](qint64 i) { return QPointF(curve.XAt(size_t(i)), curve.levelsDb[size_t(i)]); };

    if (count <= 2 * qint64(columns)) {
        points.reserve(count);
        for (qint64 i = first; i <= end; ++i)
            points.append(at(i));
        return points;
    }
    points.reserve(2 * columns);
    for (int column = 0; column < columns; ++column) {
        // Multiplying before dividing spreads the remainder: 10 points over 4 columns split at 0,
        // 2, 5, 7 and 10. With more than two points per column, no column is empty.
        const qint64 begin = first + count * column / columns;
        const qint64 stop = first + count * (column + 1) / columns;
        qint64 low = begin;
        qint64 high = begin;
        for (qint64 i = begin + 1; i < stop; ++i) {
            const float level = curve.levelsDb[size_t(i)];
            if (level < curve.levelsDb[size_t(low)])
                low = i;
            if (level > curve.levelsDb[size_t(high)])
                high = i;
        }
        points.append(at(std::min(low, high)));
        // A column whose levels are all equal gives one point, not the same one twice.
        if (low != high)
            points.append(at(std::max(low, high)));
    }
    return points;
}

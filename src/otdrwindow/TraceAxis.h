#pragma once
// Where the trace plot's axes carry ticks and what they say: steps of 1, 2
// or 5 times a power of ten; distances in m, or in km once the view spans
// 2 km or more.
#include <QList>
#include <QString>

struct TAxisTicks
{
    QList<double> values; // in the axis's own units (metres, dB)
    double step = 1;
    QString unit;       // "m", "km", "dB"
    double divisor = 1; // a value divided by it is in `unit`
    int decimals = 0;

    QString Label(double value) const;
};

double NiceStep(double roughStep);
// At most about maxTicks ticks between from and to (metres).
TAxisTicks DistanceTicks(double fromM, double toM, int maxTicks);
TAxisTicks LevelTicks(double lowDb, double highDb, int maxTicks);

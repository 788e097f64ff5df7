/*
 * Keeps the two tolerances of closure matching as text in the settings file and words them for a
 * reader. Reading starts from the defaults of TMatchSettings and replaces each value separately,
 * so one bad entry does not cost the other.
 */
#include "OtdrMatchSettings.h"

#include "UAddrDef.h"

#include <cmath>

namespace {

const QString kSection = QStringLiteral("Otdr");
const QString kPercent = QStringLiteral("MatchTolerancePercent");
const QString kMinimum = QStringLiteral("MatchToleranceMinM");

double StoredNumber(const QString &key, double fallback)
{
    bool ok = false;
    const double value = ReadIniText(kSection, key).trimmed().toDouble(&ok);
    return ok && std::isfinite(value) && value >= 0 ? value : fallback;
}

} // namespace

TMatchSettings StoredMatchSettings()
{
    TMatchSettings settings;
    settings.tolerancePercent = StoredNumber(kPercent, settings.tolerancePercent);
    settings.toleranceMinM = StoredNumber(kMinimum, settings.toleranceMinM);
    return settings;
}

void SaveMatchSettings(const TMatchSettings &settings)
{
    // QString::number writes six significant digits: 2.3456789 is stored as 2.34568.
    WriteIniStr(kSection, kPercent, QString::number(settings.tolerancePercent));
    WriteIniStr(kSection, kMinimum, QString::number(settings.toleranceMinM));
}

QString MatchToleranceText(const TMatchSettings &settings)
{
    return QStringLiteral("within %1 % of the distance or %2 m, whichever is larger")
        .arg(settings.tolerancePercent)
        .arg(settings.toleranceMinM);
}

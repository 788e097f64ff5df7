/*
 * Adds up what a link may lose, and reads, writes and checks the figures behind that sum. A single
 * figure for the link takes precedence over the parts in both For and Text. ParseConnectors and
 * ConnectorsText share one convention: a count above 0 makes connectorDb the loss of each
 * connector, a count of 0 makes it the total.
 */
#include "LinkBudget.h"

#include "AppError.h"
#include "SorTrace.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// Short figures as people type them: 0.35, not 0.350000.
QString Short(double value)
{
    return QString::number(value, 'g', 6);
}

// The comparisons alone would let no NaN or infinity through either; the upper bound also shuts
// out 1e6 itself.
bool IsFigure(double value)
{
    return std::isfinite(value) && value >= 0 && value < 1e6;
}

} // namespace

// 12,000 m with 4 splices at 0.35 dB/km, 0.1 dB per splice and 2 connectors of 0.5 dB gives 4.2 +
// 0.4 + 1 = 5.6 dB.
double TLinkBudget::For(double lengthM, int splices) const
{
    if (linkDb)
        return *linkDb;
    return lengthM / 1000.0 * perKmDb + splices * perSpliceDb + ConnectorsDb();
}

QString TLinkBudget::Text() const
{
    if (linkDb)
        return QStringLiteral("%1 dB a link").arg(Short(*linkDb));
    if (!IsSet())
        return QStringLiteral("none");
    QStringList parts;
    // Both parts are written even when one is 0, whereas connectors that add nothing as a total
    // are left out.
    parts << QStringLiteral("%1 dB/km").arg(Short(perKmDb)) << QStringLiteral("%1 dB per splice").arg(Short(perSpliceDb));
    if (connectors > 0)
        parts << QStringLiteral("%1 x %2 dB").arg(connectors == 1 ? QStringLiteral("1 connector")
                                                                  : QStringLiteral("%1 connectors").arg(connectors),
                                                 Short(connectorDb));
    else if (connectorDb > 0)
        parts << QStringLiteral("%1 dB for connectors").arg(Short(connectorDb));
    return parts.join(QStringLiteral(" + "));
}

// Only the two connector fields are written, and only once the text has passed, so a throw leaves
// the budget as it was.
void ParseConnectors(const QString &text, TLinkBudget &budget)
{
    static const QRegularExpression countTimes(QStringLiteral("^\\s*(\\d+)\\s*[xX*]\\s*([0-9.]+)\\s*$"));
    const QRegularExpressionMatch match = countTimes.match(text);
    bool ok = false;
    // Text shaped like a count times a loss is never retried as a total: "2000x0.5" exceeds the
    // 1000 allowed and "2x1.2.3" has no readable loss, so both end at the throw.
    if (match.hasMatch()) {
        bool countOk = false;
        const int count = match.captured(1).toInt(&countOk);
        const double each = match.captured(2).toDouble(&ok);
        if (countOk && ok && count >= 0 && count <= 1000 && IsFigure(each)) {
            budget.connectors = count;
            budget.connectorDb = each;
            return;
        }
    } else {
        const double total = text.trimmed().toDouble(&ok);
        if (ok && IsFigure(total)) {
            budget.connectors = 0;
            budget.connectorDb = total;
            return;
        }
    }
    throw EAppError(QStringLiteral("\"%1\" gives no connectors: write a count times dB each (2x0.5) or the dB of all "
                                   "of them (1.2)")
                        .arg(text));
}

QString ConnectorsText(const TLinkBudget &budget)
{
    return budget.connectors > 0 ? QStringLiteral("%1x%2").arg(budget.connectors).arg(Short(budget.connectorDb))
                                 : Short(budget.connectorDb);
}

// The parts are checked even when linkDb is set and For would not use them.
void CheckLinkBudget(const TLinkBudget &budget)
{
    if (budget.linkDb && (!IsFigure(*budget.linkDb) || *budget.linkDb == 0))
        throw EAppError(QStringLiteral("The link budget %1 dB is not a number above 0.").arg(*budget.linkDb));
    const QList<QPair<const char *, double>> parts{
        {"dB per km", budget.perKmDb}, {"dB per splice", budget.perSpliceDb}, {"dB for connectors", budget.connectorDb}};
    for (const auto &[what, value] : parts)
        if (!IsFigure(value))
            throw EAppError(QStringLiteral("The link budget's %1, %2, is not a number of 0 or more.")
                                .arg(QLatin1String(what))
                                .arg(value));
    if (budget.connectors < 0)
        throw EAppError(QStringLiteral("The link budget's count of connectors, %1, is below 0.").arg(budget.connectors));
}

std::optional<double> TraceTotalLossDb(const TSorTrace &trace)
{
    if (!trace.keyEvents || !trace.keyEvents->hasSummary)
        return std::nullopt;
    // The summary counts in thousandths of a dB: 3250 gives 3.25. A trace without one returned
    // above, so it is not mistaken for a loss of 0.
    return trace.keyEvents->totalLoss / 1000.0;
}

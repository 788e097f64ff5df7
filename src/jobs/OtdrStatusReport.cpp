/*
 * Writes the figures from OtdrLossesByPosition as CSV rows, as one line per position, or as counts
 * per wavelength. The first two follow the caller's list of positions and look each one up, so
 * their order does not depend on the hash. The counts walk the hash itself and sort through maps.
 */
#include "OtdrStatusReport.h"

#include "ReportExporters.h"
#include "UAddrDef.h"

#include <map>

namespace {

// An empty cell means not measured, which keeps it apart from a measured loss of 0.000.
QString Db(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'f', 3) : QString();
}

} // namespace

const QStringList &OtdrStatusColumns()
{
    // The order must stay that of the cells in OtdrStatusCsv: a column added or moved here needs
    // the same change there, or values end up under the wrong heading.
    static const QStringList columns{
        QStringLiteral("closure"),    QStringLiteral("tray"),     QStringLiteral("slot"),
        QStringLiteral("cable"),      QStringLiteral("fibre"),    QStringLiteral("wavelength_nm"),
        QStringLiteral("distance_m"), QStringLiteral("loss_a_b"), QStringLiteral("loss_b_a"),
        QStringLiteral("average"),    QStringLiteral("limit"),    QStringLiteral("verdict")};
    return columns;
}

QByteArray OtdrStatusCsv(const QList<TJobPosition> &positions,
                         const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition)
{
    // Written as every other CSV of ours, so that a closure or cable named
    // like a formula stays text in a spreadsheet, and names read as UTF-8.
    QByteArray csv = CsvByteOrderMark() + OtdrStatusColumns().join(QLatin1Char(',')).toUtf8() + "\r\n";
    for (const TJobPosition &p : positions) {
        // A position without an entry yields an empty list, and so no row.
        for (const TPositionOtdr &f : byPosition.value(p)) {
            // QString::number ignores the user's locale, so decimals have a point and never a
            // comma that would clash with the separator.
            const QStringList cells{p.closure,
                                    QString::number(p.tray),
                                    QString::number(p.slot),
                                    f.cable,
                                    QString::number(f.fibre),
                                    QString::number(f.wavelengthNm),
                                    QString::number(f.closureDistanceM, 'f', 1),
                                    Db(f.aToBDb),
                                    Db(f.bToADb),
                                    Db(f.averageDb),
                                    Db(f.limitDb),
                                    OtdrVerdictWords(f)};
            AppendCsvRow(csv, cells);
        }
    }
    return csv;
}

QString OtdrStatusLines(const QList<TJobPosition> &positions,
                        const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition)
{
    QString text;
    for (const TJobPosition &p : positions) {
        const QList<TPositionOtdr> figures = byPosition.value(p);
        if (figures.isEmpty())
            continue;
        QStringList parts;
        for (const TPositionOtdr &f : figures)
            parts << PositionOtdrText(f);
        // The fibre shown is that of the first, shortest wavelength. Another wavelength on the
        // same line may have been measured on the position's other fibre.
        text += QStringLiteral("%1  %2:%3  %4\n")
                    .arg(p.Text(), figures.first().cable)
                    .arg(figures.first().fibre)
                    .arg(parts.join(QStringLiteral("; ")));
    }
    return text;
}

// The limit passed in only words the closing line. The counts use the verdicts as they were judged
// before, so the caller must pass the limit they were judged by.
QString OtdrCountLines(const QHash<TJobPosition, QList<TPositionOtdr>> &byPosition, std::optional<double> limitDb)
{
    std::map<int, std::map<TOtdrVerdict, qint64>> counts;
    std::map<int, qint64> suspects;
    for (const QList<TPositionOtdr> &figures : byPosition)
        for (const TPositionOtdr &f : figures) {
            ++counts[f.wavelengthNm][f.verdict];
            // Counted in addition to the verdict: five figures measured A to B only, two of them
            // above the limit, give "5 A to B only" and "2 suspect", not seven figures.
            if (f.Suspect())
                ++suspects[f.wavelengthNm];
        }
    QString text;
    for (const auto &[wavelength, byVerdict] : counts) {
        QStringList parts;
        // This list fixes the order of the words on each line. A verdict that no figure has is
        // left out, not shown as 0, and one missing from this list would go uncounted in the text.
        for (const TOtdrVerdict verdict : {TOtdrVerdict::Pass, TOtdrVerdict::Fail, TOtdrVerdict::NoLimit,
                                           TOtdrVerdict::AToBOnly, TOtdrVerdict::BToAOnly, TOtdrVerdict::BToANotFound,
                                           TOtdrVerdict::AToBNotFound, TOtdrVerdict::NotFound}) {
            const auto n = byVerdict.find(verdict);
            if (n != byVerdict.end())
                parts << QStringLiteral("%1 %2").arg(CountText(n->second), OtdrVerdictText(verdict));
        }
        if (const auto n = suspects.find(wavelength); n != suspects.end())
            parts << QStringLiteral("%1 suspect (one way above the limit)").arg(CountText(n->second));
        text += QStringLiteral("%1 nm: %2\n").arg(wavelength).arg(parts.join(QStringLiteral(", ")));
    }
    // Without figures the text stays empty: the closing line about the limit appears only below
    // counts.
    if (!text.isEmpty())
        text += limitDb ? QStringLiteral("Two-way averages judged by the job's OTDR limit, %1 dB.\n").arg(*limitDb)
                        : QStringLiteral("The job has no OTDR limit: two-way averages are not judged.\n");
    return text;
}

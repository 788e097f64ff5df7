/*
 * Gives the job's plain types their order, their text forms and their lookups. CompareNames is the
 * base of the ordering: NameRanks and the order of positions both rest on it. The text functions
 * come in pairs, one writing and one reading, and must be changed together. TJobDefinition finds
 * closures and plan rows through indexes that Index() builds, so it has to run after either list
 * changes and before a lookup.
 */
#include "JobTypes.h"

#include "AppError.h"

#include <QHashFunctions>

#include <cmath>

#include <algorithm>
#include <array>

// Compares runs of digits by their value and everything else by character, so "K2" comes before
// "K10". The answer is 0 only for identical strings.
int CompareNames(const QString &a, const QString &b)
{
    const qsizetype n = a.size(), m = b.size();
    qsizetype i = 0, j = 0;
    while (i < n && j < m) {
        const QChar x = a.at(i), y = b.at(j);
        // isDigit alone also accepts the digits of other scripts, which the scans below do not
        // step over; the limit of 128 keeps those as ordinary characters.
        if (x.isDigit() && y.isDigit() && x.unicode() < 128 && y.unicode() < 128) {
            // Leading zeros do not count; then the longer run is larger.
            qsizetype iEnd = i, jEnd = j;
            while (iEnd < n && a.at(iEnd).unicode() >= '0' && a.at(iEnd).unicode() <= '9')
                ++iEnd;
            while (jEnd < m && b.at(jEnd).unicode() >= '0' && b.at(jEnd).unicode() <= '9')
                ++jEnd;
            // At least one digit stays, so "000" is compared as "0" and not as an empty run.
            qsizetype iStart = i, jStart = j;
            while (iStart + 1 < iEnd && a.at(iStart) == QLatin1Char('0'))
                ++iStart;
            while (jStart + 1 < jEnd && b.at(jStart) == QLatin1Char('0'))
                ++jStart;
            // Comparing length and then digits avoids converting to a number, so a run of any
            // length cannot overflow.
            if (iEnd - iStart != jEnd - jStart)
                return iEnd - iStart < jEnd - jStart ? -1 : 1;
            for (qsizetype k = 0; k < iEnd - iStart; ++k)
                if (a.at(iStart + k) != b.at(jStart + k))
                    return a.at(iStart + k) < b.at(jStart + k) ? -1 : 1;
            i = iEnd;
            j = jEnd;
            continue;
        }
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is the start of the other as far as compared, and the shorter one comes first.
    if (i < n || j < m)
        return i < n ? 1 : -1;
    // Names that differ only in leading zeros get here, such as "K01" and "K1". The plain
    // comparison puts "K01" first, so different names never count as equal.
    const int plain = QString::compare(a, b);
    return plain < 0 ? -1 : plain > 0 ? 1 : 0;
}

// Ranks start at 0 without gaps: "K10", "K2", "K2" give K2 rank 0 and K10 rank 1. They hold only
// within the list given.
QHash<QString, int> NameRanks(QStringList names)
{
    names.removeDuplicates();
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return CompareNames(a, b) < 0; });
    QHash<QString, int> ranks;
    for (int i = 0; i < names.size(); ++i)
        ranks.insert(names.at(i), i);
    return ranks;
}

// Different closure names never compare as 0, so tray and slot are reached only within the same
// closure.
bool TJobPosition::operator<(const TJobPosition &o) const
{
    if (closure != o.closure)
        return CompareNames(closure, o.closure) < 0;
    if (tray != o.tray)
        return tray < o.tray;
    return slot < o.slot;
}

QString TJobPosition::Text() const
{
    return QStringLiteral("%1 T%2 S%3").arg(closure).arg(tray).arg(slot);
}

// Takes in the same three fields as the ordering; a field that makes two positions differ belongs
// in both.
size_t qHash(const TJobPosition &position, size_t seed)
{
    return qHashMulti(seed, position.closure, position.tray, position.slot);
}

// Steps both sides on by one, so 5 and 7 become 6 and 8. A side without a fibre stays at 0, and no
// cable's fibre count is checked here.
TFibrePair TFibrePair::Next() const
{
    TFibrePair next = *this;
    if (next.fibreA > 0)
        ++next.fibreA;
    if (next.fibreB > 0)
        ++next.fibreB;
    return next;
}

QString TFibrePair::Text() const
{
    if (IsEmpty())
        return {};
    const auto side = [](const QString &cable, int fibre) {
        return fibre > 0 ? QStringLiteral("%1:%2").arg(cable).arg(fibre) : cable;
    };
    return side(cableA, fibreA) + QStringLiteral(" > ") + side(cableB, fibreB);
}

QString PlanTypeText(PlanType type)
{
    switch (type) {
    case PlanType::Splice:
        break;
    case PlanType::Express:
        return QStringLiteral("express");
    case PlanType::Spare:
        return QStringLiteral("spare");
    case PlanType::Dead:
        return QStringLiteral("dead");
    }
    return QStringLiteral("splice");
}

// Empty text means a splice. The other words are compared with what PlanTypeText writes, so a
// spelling is kept in one place; an unknown word gives nothing, leaving the caller to refuse it.
std::optional<PlanType> PlanTypeOf(const QString &text)
{
    const QString word = text.trimmed().toLower();
    if (word.isEmpty())
        return PlanType::Splice;
    for (PlanType type : {PlanType::Splice, PlanType::Express, PlanType::Spare, PlanType::Dead})
        if (word == PlanTypeText(type))
            return type;
    return std::nullopt;
}

QString ColourSchemeText(ColourScheme scheme)
{
    switch (scheme) {
    case ColourScheme::Tia598:
        break;
    case ColourScheme::Iec60304:
        return QStringLiteral("IEC 60304");
    case ColourScheme::Custom:
        return QStringLiteral("custom");
    }
    return QStringLiteral("TIA-598");
}

std::optional<ColourScheme> ColourSchemeOf(const QString &text)
{
    // Case, blanks and hyphens do not count, so "tia 598" and "TIA-598" are the same, and empty
    // text means TIA-598.
    QString key = text.toUpper();
    key.remove(QLatin1Char(' ')).remove(QLatin1Char('-'));
    if (key.isEmpty() || key == QLatin1String("TIA598"))
        return ColourScheme::Tia598;
    if (key == QLatin1String("IEC60304"))
        return ColourScheme::Iec60304;
    if (key == QLatin1String("CUSTOM"))
        return ColourScheme::Custom;
    return std::nullopt;
}

QString ColourTableText(const QList<TNamedColour> &colours)
{
    QStringList lines;
    // The mask drops anything above the 24 colour bits, which keeps the number at six digits:
    // 0x0000FF named blue gives "#0000ff blue". ColourTableOf relies on that fixed width.
    for (const TNamedColour &c : colours)
        lines << QStringLiteral("#%1 %2").arg(c.rgb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).arg(c.name);
    return lines.join(QLatin1Char('\n'));
}

QList<TNamedColour> ColourTableOf(const QString &text)
{
    QList<TNamedColour> colours;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint32 rgb = line.mid(1, 6).toUInt(&ok, 16);
        // The name starts at column 8, after the mark, six digits and a blank. A line without a
        // name or with an unreadable colour is skipped.
        if (line.startsWith(QLatin1Char('#')) && ok && line.size() > 8)
            colours.append({line.mid(8), rgb});
    }
    return colours;
}

bool IsFibresPerTube(int fibresPerTube)
{
    return fibresPerTube == 6 || fibresPerTube == 8 || fibresPerTube == 12 || fibresPerTube == 24;
}

TFibreColours FibreColours(const TJobCable &cable, int fibre)
{
    // The twelve colours in order. TIA-598 marks the thirteenth to the
    // twenty-fourth tube or fibre with the same colours and a black stripe
    // (black itself a yellow one); IEC 60304 names twelve and repeats them.
    static const std::array<const char *, 12> tia{"blue",  "orange", "green", "brown",  "slate", "white",
                                                   "red",   "black",  "yellow", "violet", "rose", "aqua"};
    static const std::array<const char *, 12> iec{"red",   "green", "blue",   "yellow",    "white", "grey",
                                                   "brown", "violet", "turquoise", "black", "orange", "pink"};
    TFibreColours result;
    if (fibre < 1)
        return result;
    // Keeps the divisions below from dividing by zero when a cable has no tube size.
    const int perTube = qMax(1, cable.fibresPerTube);
    // Fibre 30 at 12 per tube gives tube 3, with tube index 2 and fibre index 5: a green tube and
    // a white fibre in TIA-598.
    result.tube = (fibre - 1) / perTube + 1;
    const int tubeIndex = result.tube - 1, fibreIndex = (fibre - 1) % perTube;
    if (cable.scheme == ColourScheme::Custom && !cable.colours.isEmpty()) {
        // The maker's table names at least a tube's fibres (TJobStore
        // checks); tubes beyond it repeat it, as such cables do.
        const TNamedColour &tube = cable.colours.at(tubeIndex % cable.colours.size());
        const TNamedColour &own = cable.colours.at(fibreIndex % cable.colours.size());
        result.tubeColour = tube.name;
        result.tubeRgb = tube.rgb;
        result.fibreColour = own.name;
        result.fibreRgb = own.rgb;
        return result;
    }
    // A custom scheme with an empty table also ends up here and gets the TIA-598 colours. Only the
    // custom branch above fills in the rgb values.
    const bool isTia = cable.scheme != ColourScheme::Iec60304;
    const auto colourOf = [&](int index) { // 0-based
        if (!isTia)
            return QString::fromLatin1(iec[static_cast<size_t>(index % 12)]);
        const QString base = QLatin1String(tia[static_cast<size_t>(index % 12)]);
        // Index 13 gives "orange/black" and index 19 "black/yellow"; index 24 starts again at
        // plain "blue".
        if (index % 24 < 12)
            return base;
        return base + (base == QLatin1String("black") ? QStringLiteral("/yellow") : QStringLiteral("/black"));
    };
    result.tubeColour = colourOf(tubeIndex);
    result.fibreColour = colourOf(fibreIndex);
    return result;
}

QString ClosureLocationText(const TJobClosure &closure)
{
    QString coordinates;
    // One coordinate alone is not a place, so both must be given.
    if (closure.latitude && closure.longitude)
        coordinates = QStringLiteral("%1, %2").arg(*closure.latitude, 0, 'f', 6).arg(*closure.longitude, 0, 'f', 6);
    const QString location = closure.location.trimmed();
    if (location.isEmpty() || coordinates.isEmpty())
        return location.isEmpty() ? coordinates : location;
    // Both texts go in with one arg call, so a "%2" within the location is not taken for a
    // placeholder.
    return QStringLiteral("%1 (%2)").arg(location, coordinates);
}

void CheckCoordinates(double latitude, double longitude)
{
    // NaN fails both range comparisons and would pass as valid without the isfinite test.
    if (!std::isfinite(latitude) || latitude < -90 || latitude > 90)
        throw EAppError(QStringLiteral("The latitude %1 is not from -90 to 90 degrees (WGS 84).").arg(latitude));
    if (!std::isfinite(longitude) || longitude < -180 || longitude > 180)
        throw EAppError(QStringLiteral("The longitude %1 is not from -180 to 180 degrees (WGS 84).").arg(longitude));
}

// The pointer leads into the `closures` list, so it must not be kept across a change to that list.
const TJobClosure *TJobDefinition::Closure(const QString &name) const
{
    const auto it = m_closureAt.constFind(name);
    return it == m_closureAt.constEnd() ? nullptr : &closures.at(*it);
}

const TPlanRow *TJobDefinition::PlanAt(const TJobPosition &position) const
{
    const auto it = m_planAt.constFind(position);
    return it == m_planAt.constEnd() ? nullptr : &plan.at(*it);
}

// An unknown closure and a tray the closure does not list both get the default capacity.
int TJobDefinition::TrayCapacity(const QString &closure, int tray) const
{
    if (const TJobClosure *c = Closure(closure))
        for (const TJobTray &t : c->trays)
            if (t.number == tray)
                return t.capacity;
    return TJobTray::kDefaultTrayCapacity;
}

// Stores places in the lists, not copies, so an insertion or removal makes them stale until this
// runs again. Of two entries with the same key the later one is found.
void TJobDefinition::Index()
{
    m_planAt.clear();
    m_closureAt.clear();
    for (qsizetype i = 0; i < plan.size(); ++i)
        m_planAt.insert(plan.at(i).position, i);
    for (qsizetype i = 0; i < closures.size(); ++i)
        m_closureAt.insert(closures.at(i).name, i);
}

/*
 * Turns a job into a map of closures as points and cables as lines, and writes that map as GeoJSON
 * or KML. BuildJobMap places the closures first, then works out from the fibre states which of
 * them each cable runs through. A route holds indexes into the map's closure list, which both
 * writers look up again, so that list must not be reordered or shortened once the routes exist.
 * Closures that can't be placed are kept by name, and JobMapUnplacedText words them for the user.
 */
#include "JobMap.h"

#include "UAddrDef.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

// Sets the order of the statuses in the description and the KML data. The assertion stops the
// build when the number of statuses changes and this list doesn't; it compares sizes only, so a
// status listed twice would go unnoticed.
constexpr PositionStatus kStatuses[] = {PositionStatus::Planned, PositionStatus::Pass,    PositionStatus::Fail,
                                        PositionStatus::Unknown, PositionStatus::Extra,   PositionStatus::Express,
                                        PositionStatus::Spare,   PositionStatus::Dead};
static_assert(std::size(kStatuses) == kPositionStatusCount);

// "12 positions: 9 pass, 2 fail, 1 planned", for a description.
QString CountsText(const TStatusCounts &counts)
{
    // Statuses with a count of zero are left out; when none remains, the text is the number of
    // positions alone, without a colon.
    QStringList parts;
    for (PositionStatus status : kStatuses)
        if (counts.Of(status) > 0)
            parts << QStringLiteral("%1 %2").arg(counts.Of(status)).arg(PositionStatusText(status));
    const QString positions = Counted(counts.positions, "position", "positions");
    return parts.isEmpty() ? positions : positions + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

QJsonArray Position(const TMapClosure &closure)
{
    // RFC 7946 3.1.1: longitude first.
    return {closure.longitude, closure.latitude};
}

QStringList RouteNames(const TJobMap &map, const TMapCable &cable)
{
    QStringList names;
    for (qsizetype at : cable.route)
        names << map.closures.at(at).name;
    return names;
}

// KML's "lon,lat": the fewest digits that read back as the same double.
QString KmlPosition(const TMapClosure &closure)
{
    // No space after the comma, because in KML white space separates one position from the next.
    // QString::number ignores the user's locale, so the decimal sign is a point and can't be
    // mistaken for that comma.
    return QString::number(closure.longitude, 'g', QLocale::FloatingPointShortest) + QLatin1Char(',')
        + QString::number(closure.latitude, 'g', QLocale::FloatingPointShortest);
}

// The attribute has to come straight after the start element: the writer takes none once a child
// or text is written. It also escapes the value, so names may contain "&" or "<".
void KmlData(QXmlStreamWriter &xml, const QString &name, const QString &value)
{
    xml.writeStartElement(QStringLiteral("Data"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeTextElement(QStringLiteral("value"), value);
    xml.writeEndElement();
}

} // namespace

TJobMap BuildJobMap(const TAsBuiltJob &job, const QHash<QString, QString> &pdfNames)
{
    TJobMap map;
    map.job = job.definition.name;
    // Holds placed closures only, by name, with their index in the map's list. The cable pass
    // relies on a name found here having both coordinates and a definition.
    QHash<QString, qsizetype> indexOf;
    for (const TAsBuiltClosure &closure : job.closures) {
        const TJobClosure *defined = job.definition.Closure(closure.name);
        // Tests whether the coordinates are there, not their value, so a closure at latitude 0 is
        // placed. One coordinate alone isn't enough.
        if (!defined || !defined->latitude || !defined->longitude) {
            map.unplaced << closure.name;
            continue;
        }
        // A closure without a PDF gets an empty name here, and the KML description then leaves out
        // its line.
        TMapClosure point{closure.name, defined->location, *defined->latitude, *defined->longitude, {},
                          pdfNames.value(closure.name)};
        for (const TPositionState &state : closure.states)
            point.counts.Add(state.status);
        // Taken before the append, when the list's size is the index the new point is about to
        // get.
        indexOf.insert(closure.name, map.closures.size());
        map.closures << point;
    }

    // A cable runs through a closure where one of its fibres is planned or
    // placed there.
    QHash<QString, QSet<qsizetype>> through;
    for (const TPositionState &state : job.states) {
        const auto closure = indexOf.constFind(state.position.closure);
        // A closure that isn't placed is left out of the route, and the line runs straight between
        // its neighbours.
        if (closure == indexOf.constEnd())
            continue;
        // Both sides of a position count, and the set keeps a closure once however many of the
        // cable's fibres are there: 96 fibres in one closure still make one point.
        for (const QString &cable : {state.fibres.cableA, state.fibres.cableB})
            if (!cable.isEmpty())
                through[cable].insert(*closure);
    }
    QStringList cables = through.keys();
    // A hash gives its keys in no fixed order; sorting keeps the output the same from run to run.
    std::sort(cables.begin(), cables.end(), [](const QString &a, const QString &b) { return CompareNames(a, b) < 0; });
    for (const QString &name : cables) {
        QList<qsizetype> route = through.value(name).values();
        if (route.size() < 2)
            continue; // a line needs two points
        // Closures with a distance come first, nearest first, then those without one in list
        // order: A without a distance, B at 500 and C at 120 make C, B, A. The definitions looked
        // up can't be null, as only defined closures were indexed.
        std::sort(route.begin(), route.end(), [&](qsizetype a, qsizetype b) {
            const TJobClosure *ca = job.definition.Closure(map.closures.at(a).name);
            const TJobClosure *cb = job.definition.Closure(map.closures.at(b).name);
            if (ca->distanceM.has_value() != cb->distanceM.has_value())
                return ca->distanceM.has_value();
            // The line above has made sure that both have a distance or neither has, so testing
            // one is enough before reading both.
            if (ca->distanceM && *ca->distanceM != *cb->distanceM)
                return *ca->distanceM < *cb->distanceM;
            return a < b; // the closures are by name
        });
        // A cable found in the fibre states but not in the job's cable list is still drawn, with
        // an empty type and 0 fibres.
        TMapCable cable{name, {}, 0, route};
        const auto defined = std::find_if(job.definition.cables.begin(), job.definition.cables.end(),
                                          [&](const TJobCable &c) { return c.name == name; });
        if (defined != job.definition.cables.end()) {
            cable.type = defined->type;
            cable.fibres = defined->fibreCount;
        }
        map.cables << cable;
    }
    return map;
}

// Closures come before cables. The prefixes in the ids keep a closure and a cable of the same name
// apart.
QByteArray JobMapGeoJson(const TJobMap &map)
{
    QJsonArray features;
    for (const TMapClosure &closure : map.closures) {
        QJsonObject properties{{QStringLiteral("kind"), QStringLiteral("closure")},
                               {QStringLiteral("name"), closure.name},
                               {QStringLiteral("location"), closure.location},
                               {QStringLiteral("pdf"), closure.pdf},
                               {QStringLiteral("positions"), closure.counts.positions}};
        // Zeros are written too, so every closure has the same set of properties. The status texts
        // serve as keys beside "name", "pdf" and the others; one equal to those would replace its
        // value.
        for (PositionStatus status : kStatuses)
            properties.insert(PositionStatusText(status), closure.counts.Of(status));
        features.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("id"), QStringLiteral("closure:") + closure.name},
            {QStringLiteral("geometry"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("Point")}, {QStringLiteral("coordinates"), Position(closure)}}},
            {QStringLiteral("properties"), properties}});
    }
    for (const TMapCable &cable : map.cables) {
        QJsonArray line;
        // The points follow the route's order. BuildJobMap drops routes of fewer than two
        // closures, which a LineString doesn't allow.
        for (qsizetype at : cable.route)
            line.append(Position(map.closures.at(at)));
        features.append(QJsonObject{
            {QStringLiteral("type"), QStringLiteral("Feature")},
            {QStringLiteral("id"), QStringLiteral("cable:") + cable.name},
            {QStringLiteral("geometry"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("LineString")}, {QStringLiteral("coordinates"), line}}},
            {QStringLiteral("properties"),
             QJsonObject{{QStringLiteral("kind"), QStringLiteral("cable")},
                         {QStringLiteral("name"), cable.name},
                         {QStringLiteral("type"), cable.type},
                         {QStringLiteral("fibres"), cable.fibres},
                         {QStringLiteral("closures"), QJsonArray::fromStringList(RouteNames(map, cable))}}}});
    }
    // No "crs" member: RFC 7946 coordinates are WGS 84 by definition.
    return QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("FeatureCollection")},
                                     {QStringLiteral("name"), map.job},
                                     {QStringLiteral("features"), features}})
        .toJson(QJsonDocument::Indented);
}

// The elements are written as a stream, so each start needs its end in the right place; a missing
// one would nest the following placemarks inside the current one.
QByteArray JobMapKml(const TJobMap &map)
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeDefaultNamespace(QStringLiteral("http://www.opengis.net/kml/2.2"));
    xml.writeStartElement(QStringLiteral("kml"));
    xml.writeStartElement(QStringLiteral("Document"));
    xml.writeTextElement(QStringLiteral("name"), map.job);

    xml.writeStartElement(QStringLiteral("Folder"));
    xml.writeTextElement(QStringLiteral("name"), QStringLiteral("Closures"));
    for (const TMapClosure &closure : map.closures) {
        xml.writeStartElement(QStringLiteral("Placemark"));
        xml.writeTextElement(QStringLiteral("name"), closure.name);
        // The description is for reading and skips empty entries; the extended data below repeats
        // the facts as named values, written even when empty.
        QStringList lines;
        if (!closure.location.isEmpty())
            lines << closure.location;
        lines << CountsText(closure.counts);
        if (!closure.pdf.isEmpty())
            lines << QStringLiteral("Splice matrix: %1").arg(closure.pdf);
        xml.writeTextElement(QStringLiteral("description"), lines.join(QLatin1Char('\n')));
        xml.writeStartElement(QStringLiteral("ExtendedData"));
        KmlData(xml, QStringLiteral("location"), closure.location);
        KmlData(xml, QStringLiteral("pdf"), closure.pdf);
        KmlData(xml, QStringLiteral("positions"), QString::number(closure.counts.positions));
        for (PositionStatus status : kStatuses)
            KmlData(xml, PositionStatusText(status), QString::number(closure.counts.Of(status)));
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("Point"));
        xml.writeTextElement(QStringLiteral("coordinates"), KmlPosition(closure));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Folder"));
    xml.writeTextElement(QStringLiteral("name"), QStringLiteral("Cables"));
    for (const TMapCable &cable : map.cables) {
        xml.writeStartElement(QStringLiteral("Placemark"));
        xml.writeTextElement(QStringLiteral("name"), cable.name);
        const QString route = RouteNames(map, cable).join(QStringLiteral(", "));
        // The type gets a line of its own only when it is known, so the text doesn't begin with an
        // empty line.
        xml.writeTextElement(QStringLiteral("description"),
                             (cable.type.isEmpty() ? QString() : cable.type + QLatin1Char('\n'))
                                 + QStringLiteral("Through %1").arg(route));
        xml.writeStartElement(QStringLiteral("ExtendedData"));
        KmlData(xml, QStringLiteral("type"), cable.type);
        KmlData(xml, QStringLiteral("fibres"), QString::number(cable.fibres));
        KmlData(xml, QStringLiteral("closures"), route);
        xml.writeEndElement();
        xml.writeStartElement(QStringLiteral("LineString"));
        // Lets the line follow the terrain between its points instead of cutting through hills.
        xml.writeTextElement(QStringLiteral("tessellate"), QStringLiteral("1"));
        QStringList positions;
        for (qsizetype at : cable.route)
            positions << KmlPosition(map.closures.at(at));
        // One text of positions separated by spaces, as in "lon,lat lon,lat", in the route's
        // order.
        xml.writeTextElement(QStringLiteral("coordinates"), positions.join(QLatin1Char(' ')));
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeEndElement(); // Document
    xml.writeEndElement(); // kml
    xml.writeEndDocument();
    return out;
}

// Gives an empty text when every closure is placed, so the caller can tell that there is nothing
// to report.
QString JobMapUnplacedText(const TJobMap &map)
{
    if (map.unplaced.isEmpty())
        return {};
    // A job described without coordinates at all would list every closure.
    constexpr qsizetype kNamed = 10;
    // With 13 unplaced closures this names the first 10 and adds "and 3 more"; with 10 or fewer
    // all are named.
    QString names = map.unplaced.mid(0, kNamed).join(QStringLiteral(", "));
    if (map.unplaced.size() > kNamed)
        names += QStringLiteral(" and %1 more").arg(map.unplaced.size() - kNamed);
    const QString count = Counted(map.unplaced.size(), "closure", "closures");
    // The three texts go into one arg call, which fills all the places at once; in chained calls a
    // closure name containing "%1" could be taken for a place itself.
    return QStringLiteral("%1 without coordinates %2 not on the map: %3")
        .arg(count, map.unplaced.size() == 1 ? QStringLiteral("is") : QStringLiteral("are"), names);
}

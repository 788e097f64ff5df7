/*
 * Turns tables of cables, closures and colours into checked lists, and works out which colour
 * scheme a text means. Each parser first has FindHeader find which cell belongs to which known
 * column, then walks the rows below it with a fresh TCells per row, which books problems under the
 * row's line number. ReadNamedRows does that walk for cables and closures and hands each row to
 * the parser's lambda for the columns after the name. Those two parsers return their problems
 * beside the items, while ParseColourTable and ColoursOf throw EAppError; ParseCableTable catches
 * it and books it on the row.
 */
#include "JobDescriptions.h"

#include "AppError.h"
#include "JobNames.h"
#include "PlanFile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + ShortQuote(text) + QLatin1Char('"');
}

// A row without cells counts as empty too. Skipping such rows does not upset the line numbers in
// messages, as each row carries its own.
bool IsEmptyRow(const TTableRow &row)
{
    for (const QString &cell : row.cells)
        if (!cell.trimmed().isEmpty())
            return false;
    return true;
}

// The header row (the first that is not empty): where each known column is
// (-1: not there), and the rows after it. Columns of other names are
// warned of; a required one missing, or one named twice, is a problem.
struct THeader
{
    QList<int> at; // by the known columns' order
    qsizetype first = -1; // the header's index in the table; -1 when there is none
};

// `known` holds the accepted names of each column, and the first name is the one messages show.
// The first `required` entries must be present, so required columns have to stand at the front of
// that list. Cell and accepted name both go through TableHeaderKey before they are compared.
THeader FindHeader(const QList<TTableRow> &table, const QList<QStringList> &known, int required,
                   QStringList &problems, QStringList &warnings)
{
    THeader header;
    // Filled before the early return below, so that `at` has an entry for each known column even
    // when the table is empty.
    header.at = QList<int>(known.size(), -1);
    qsizetype first = 0;
    while (first < table.size() && IsEmptyRow(table.at(first)))
        ++first;
    if (first == table.size()) {
        problems << QStringLiteral("no header row: the table is empty");
        return header;
    }
    header.first = first;
    const TTableRow &row = table.at(first);
    QStringList names;
    for (const QStringList &aliases : known)
        names << aliases.first();
    int unknown = 0;
    for (int i = 0; i < row.cells.size(); ++i) {
        const QString key = TableHeaderKey(row.cells.at(i));
        if (key.isEmpty())
            continue;
        bool found = false;
        for (qsizetype c = 0; c < known.size() && !found; ++c)
            for (const QString &alias : known.at(c))
                if (key == TableHeaderKey(alias)) {
                    // Two names of one column clash as well: a colour table headed both "name" and
                    // "colour" is refused, as nothing says which of the two to read.
                    if (header.at[c] >= 0)
                        problems << QStringLiteral("line %1: the column %2 is named twice").arg(row.line).arg(names.at(c));
                    header.at[c] = i;
                    found = true;
                    break;
                }
        // With 13 unknown columns the first 10 get a warning each, and the line after the loop
        // reports the other 3. The counter moves only for unmatched cells, because && stops at a
        // found one.
        if (!found && ++unknown > 10)
            continue; // a few are enough to see what the table holds
        if (!found)
            warnings << QStringLiteral("line %1: the column %2 is none of %3: ignored")
                            .arg(row.line)
                            .arg(Quoted(row.cells.at(i)), names.join(QStringLiteral(", ")));
    }
    if (unknown > 10)
        warnings << QStringLiteral("line %1: and %2 more columns of other names: ignored").arg(row.line).arg(unknown - 10);
    for (int c = 0; c < required; ++c)
        if (header.at[c] < 0)
            problems << QStringLiteral("line %1: the header has no column %2").arg(row.line).arg(names.at(c));
    return header;
}

// One row seen through the header's column positions. It keeps references to the row, the
// positions and the problem list, so it must not outlive them. A new one is made for each row,
// which also starts m_bad afresh.
class TCells
{
public:
    TCells(const TTableRow &row, const QList<int> &at, QStringList &problems) : m_row(row), m_at(at), m_problems(problems) {}

    // Empty where the table has no such column or leaves the cell empty.
    QString Text(int column) const { return m_at[column] < 0 ? QString() : m_row.cells.value(m_at[column]).trimmed(); }
    // A blank cell and a missing column both come back as nullopt, "not given", and never as an
    // empty text. A table can therefore set a text but not clear it.
    std::optional<QString> Given(int column) const
    {
        const QString text = Text(column);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    void Problem(const QString &text)
    {
        // Only the listing is capped. The row is marked bad either way, so a fault beyond the cap
        // still keeps it out of the items.
        if (m_problems.size() < kPlanProblemsListed)
            m_problems << QStringLiteral("line %1: %2").arg(m_row.line).arg(text);
        m_bad = true;
    }
    bool Bad() const { return m_bad; }
    int Line() const { return m_row.line; }

private:
    const TTableRow &m_row;
    const QList<int> &m_at;
    QStringList &m_problems;
    bool m_bad = false;
};

// Returns the fault as a phrase without its line, or an empty string for a usable name;
// TCells::Problem adds the line. An overlong name is not repeated in the message.
QString NameFault(const QString &what, const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("%1 is empty").arg(what);
    if (name.size() > kMaxJobNameLength)
        return QStringLiteral("%1 is longer than %2 characters").arg(what).arg(kMaxJobNameLength);
    if (const QString fault = JobNameCharacterFault(name); !fault.isEmpty())
        return QStringLiteral("%1 %2 %3").arg(what, Quoted(name), fault);
    return {};
}

// A description text (location, make, ...): one line, bounded.
QString TextFault(const QString &what, const QString &text)
{
    // Emptiness is not tested here: the callers pass only texts that TCells::Given found to be
    // non-empty.
    if (text.size() > 1000)
        return QStringLiteral("%1 is longer than 1000 characters").arg(what);
    if (const QString fault = JobNameCharacterFault(text); !fault.isEmpty())
        return QStringLiteral("%1 %2 %3").arg(what, Quoted(text), fault);
    return {};
}

// nullopt means either a blank cell, which is no fault, or a refused one; only the second marks
// the row bad. Both limits are themselves allowed. A text such as "12.0" is refused, because toInt
// takes whole numbers only.
std::optional<int> WholeNumber(TCells &cells, int column, const char *what, int min, int max)
{
    const QString text = cells.Text(column);
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max) {
        cells.Problem(QStringLiteral("%1 %2 is not a whole number from %3 to %4")
                          .arg(QLatin1String(what), Quoted(text))
                          .arg(min)
                          .arg(max));
        return std::nullopt;
    }
    return value;
}

} // namespace

QList<TNamedColour> ParseColourTable(const QList<TTableRow> &table, const QString &shown)
{
    QStringList problems, warnings;
    const THeader header = FindHeader(table, {{QStringLiteral("name"), QStringLiteral("colour")}, {QStringLiteral("rgb")}},
                                      2, problems, warnings);
    QList<TNamedColour> colours;
    // Rows are read only under a sound header. Without an rgb column, for instance, each row would
    // add its own complaint about an empty rgb and bury the real cause.
    if (problems.isEmpty())
        for (qsizetype i = header.first + 1; i < table.size(); ++i) {
            if (IsEmptyRow(table.at(i)))
                continue;
            TCells cells(table.at(i), header.at, problems);
            const QString name = cells.Text(0);
            QString rgbText = cells.Text(1);
            if (const QString fault = NameFault(QStringLiteral("name"), name); !fault.isEmpty())
                cells.Problem(fault);
            bool ok = false;
            const QString hex = rgbText.startsWith(QLatin1Char('#')) ? rgbText.mid(1) : rgbText;
            const quint32 rgb = hex.toUInt(&ok, 16);
            // "#1F5FD0" and "1F5FD0" both come out as 0x1F5FD0. The length is tested as well,
            // because toUInt would take a short form such as "FFF" and read it as 0x000FFF.
            if (hex.size() != 6 || !ok)
                cells.Problem(QStringLiteral("rgb %1 is not a colour as #RRGGBB").arg(Quoted(rgbText)));
            if (!cells.Bad())
                colours.append({name, rgb});
        }
    // Asked only when nothing else is wrong, so a table whose rows were all refused gets those
    // reasons without this one on top.
    if (problems.isEmpty() && colours.isEmpty())
        problems << QStringLiteral("it names no colour");
    // One bad row refuses the whole table: the rows are in fibre order, so leaving one out would
    // move each later colour to the wrong fibre.
    if (!problems.isEmpty())
        throw EAppError(QStringLiteral("The colour table %1 cannot be used: %2").arg(shown, problems.join(QStringLiteral("; "))));
    return colours;
}

QList<TNamedColour> ReadColourTable(const QString &path)
{
    return ParseColourTable(ReadTableFile(path), QDir::toNativeSeparators(path));
}

std::pair<ColourScheme, QList<TNamedColour>> ColoursOf(const QString &text, const QString &folder)
{
    const QString trimmed = text.trimmed();
    const std::optional<ColourScheme> scheme = ColourSchemeOf(trimmed);
    // Custom does not return here even when the text is recognised as such: it means nothing
    // without its list of colours, so the text must go on to pass as a file.
    if (scheme && *scheme != ColourScheme::Custom)
        return {*scheme, {}};
    // The suffix is tested before the file is opened, so a mistyped scheme name gets the message
    // listing the choices and not one about a file that cannot be read. Case does not matter:
    // "Maker.CSV" passes.
    const QString suffix = QFileInfo(trimmed).suffix().toLower();
    if (suffix != QLatin1String("csv") && suffix != QLatin1String("xlsx"))
        throw EAppError(QStringLiteral("The colours %1 are neither tia-598, iec-60304 nor a .csv or .xlsx file of "
                                       "colour names and RGB values.")
                            .arg(Quoted(trimmed)));
    // With the folder /jobs/a, "maker.csv" is read from /jobs/a/maker.csv, whatever the working
    // directory is.
    const QString path = QFileInfo(trimmed).isAbsolute() ? trimmed : QDir(folder).filePath(trimmed);
    return {ColourScheme::Custom, ReadColourTable(path)};
}

// Reads each non-empty row below the header into a change named in its
// first column: a bad or repeated name is a problem of its line; `fill`
// reads the rest. Rows without problems are kept.
template <typename TChange, typename Fill>
void ReadNamedRows(const QList<TTableRow> &table, const THeader &header, const QString &what,
                   TDescriptionTable<TChange> &result, Fill fill)
{
    QHash<QString, int> lineOf;
    for (qsizetype i = header.first + 1; i < table.size(); ++i) {
        if (IsEmptyRow(table.at(i)))
            continue;
        TCells cells(table.at(i), header.at, result.problems);
        TChange change;
        change.line = cells.Line();
        change.name = cells.Text(0);
        if (const QString fault = NameFault(what, change.name); !fault.isEmpty())
            cells.Problem(fault);
        else if (lineOf.contains(change.name))
            cells.Problem(QStringLiteral("%1 %2 is on line %3 already").arg(what, change.name).arg(lineOf.value(change.name)));
        // Runs even after a bad name, so that one pass also reports the faults of the row's other
        // columns. `fill` must not rely on change.name being usable.
        fill(cells, change);
        // Good rows are kept even when others failed, so a caller has to look at `problems` before
        // it uses `items`.
        if (!cells.Bad()) {
            lineOf.insert(change.name, change.line);
            result.items.append(change);
        }
    }
}

TDescriptionTable<TCableChange> ParseCableTable(const QList<TTableRow> &table, const QString &folder)
{
    // These values index THeader::at, so they must follow the order of the column list given to
    // FindHeader below: PerTube is 2, the third entry. A column added to one must be added at the
    // same place in the other.
    enum { Name, Fibres, PerTube, Colours, Type, Maker, AEnd }; // Name first: ReadNamedRows
    TDescriptionTable<TCableChange> result;
    const THeader header = FindHeader(
        table,
        {{QStringLiteral("cable"), QStringLiteral("name")},
         {QStringLiteral("fibres"), QStringLiteral("fibre_count")},
         {QStringLiteral("fibres_per_tube"), QStringLiteral("per_tube")},
         {QStringLiteral("colours"), QStringLiteral("colour_scheme")},
         {QStringLiteral("type")},
         {QStringLiteral("maker"), QStringLiteral("manufacturer")},
         {QStringLiteral("a_end"), QStringLiteral("a_end_location")}},
        1, result.problems, result.warnings);
    if (!result.problems.isEmpty())
        return result;
    ReadNamedRows(table, header, QStringLiteral("cable"), result, [&](TCells &cells, TCableChange &change) {
        change.fibres = WholeNumber(cells, Fibres, "fibres", 1, kMaxCableFibres);
        change.fibresPerTube = WholeNumber(cells, PerTube, "fibres_per_tube", 1, 24);
        // The range alone would let 10 through, which is refused here. A value such as 30 has
        // already failed in WholeNumber and left nullopt, so it is not reported twice.
        if (change.fibresPerTube && !IsFibresPerTube(*change.fibresPerTube))
            cells.Problem(QStringLiteral("fibres_per_tube %1 is none of 6, 8, 12, 24").arg(*change.fibresPerTube));
        if (const std::optional<QString> colours = cells.Given(Colours)) {
            try {
                // Sets the scheme and its colours together, or neither when ColoursOf throws. The
                // exception becomes a problem of this row, so the remaining rows are still read
                // and reported.
                std::tie(change.scheme, change.colours) = ColoursOf(*colours, folder);
            } catch (const EAppError &error) {
                cells.Problem(error.message());
            }
        }
        change.type = cells.Given(Type);
        change.maker = cells.Given(Maker);
        change.aEnd = cells.Given(AEnd);
        for (const auto &[what, text] :
             {std::pair{"type", change.type}, std::pair{"maker", change.maker}, std::pair{"a_end", change.aEnd}})
            if (text)
                if (const QString fault = TextFault(QLatin1String(what), *text); !fault.isEmpty())
                    cells.Problem(fault);
    });
    return result;
}

TDescriptionTable<TClosureChange> ParseClosureTable(const QList<TTableRow> &table)
{
    // As with cables, the order must match the column list given to FindHeader.
    enum { Name, Location, Latitude, Longitude, Make, Model, Distance }; // Name first
    TDescriptionTable<TClosureChange> result;
    const THeader header = FindHeader(table,
                                      {{QStringLiteral("closure"), QStringLiteral("name")},
                                       {QStringLiteral("location")},
                                       {QStringLiteral("latitude"), QStringLiteral("lat")},
                                       {QStringLiteral("longitude"), QStringLiteral("lon"), QStringLiteral("lng")},
                                       {QStringLiteral("make")},
                                       {QStringLiteral("model")},
                                       {QStringLiteral("distance_m"), QStringLiteral("distance")}},
                                      1, result.problems, result.warnings);
    if (!result.problems.isEmpty())
        return result;
    ReadNamedRows(table, header, QStringLiteral("closure"), result, [&](TCells &cells, TClosureChange &change) {
        change.location = cells.Given(Location);
        change.make = cells.Given(Make);
        change.model = cells.Given(Model);
        for (const auto &[what, text] :
             {std::pair{"location", change.location}, std::pair{"make", change.make}, std::pair{"model", change.model}})
            if (text)
                if (const QString fault = TextFault(QLatin1String(what), *text); !fault.isEmpty())
                    cells.Problem(fault);
        const QString lat = cells.Text(Latitude), lon = cells.Text(Longitude);
        // With both cells blank, coordinatesGiven stays false and the change says nothing about
        // coordinates. A latitude of 51.5 with no longitude is refused.
        if (!lat.isEmpty() || !lon.isEmpty()) {
            bool latOk = false, lonOk = false;
            const double latitude = lat.toDouble(&latOk), longitude = lon.toDouble(&lonOk);
            if (lat.isEmpty() || lon.isEmpty())
                cells.Problem(QStringLiteral("latitude and longitude are given together or not at all"));
            else if (!latOk || !std::isfinite(latitude) || latitude < -90 || latitude > 90)
                cells.Problem(QStringLiteral("latitude %1 is not a number of degrees from -90 to 90").arg(Quoted(lat)));
            else if (!lonOk || !std::isfinite(longitude) || longitude < -180 || longitude > 180)
                cells.Problem(QStringLiteral("longitude %1 is not a number of degrees from -180 to 180").arg(Quoted(lon)));
            else {
                change.coordinatesGiven = true;
                change.latitude = latitude;
                change.longitude = longitude;
            }
        }
        if (const QString distance = cells.Text(Distance); !distance.isEmpty()) {
            bool ok = false;
            const double value = distance.toDouble(&ok);
            if (!ok || !std::isfinite(value) || value < 0 || value > 1e7)
                cells.Problem(QStringLiteral("distance_m %1 is not a number of metres from 0 to 10000000").arg(Quoted(distance)));
            // Also reached after a refused distance, but ReadNamedRows then drops the whole change
            // because the row is marked bad.
            change.distanceGiven = true;
            change.distanceM = value;
        }
    });
    return result;
}

TDescriptionTable<TCableChange> ReadCableFile(const QString &path)
{
    // The table's own folder goes along, since a colours cell may name a file relative to it.
    // Closures have no column that names a file.
    return ParseCableTable(ReadTableFile(path), QFileInfo(path).absolutePath());
}

TDescriptionTable<TClosureChange> ReadClosureFile(const QString &path)
{
    return ParseClosureTable(ReadTableFile(path));
}

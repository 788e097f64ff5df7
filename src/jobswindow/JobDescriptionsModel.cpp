/*
 * Table models in which a job's cables and closures are described and edited. The base class keeps
 * for each row the stored texts, the edited texts and one problem text per cell. An edit goes
 * through SetText, which keeps the trimmed text, lets the subclass take it in with taken() and
 * then judges the row's changed cells with fault(). SetCables and SetClosures turn records into
 * rows; Changes() goes the other way, giving only what differs from the stored texts, and throws
 * while a problem stands.
 */
#include "JobDescriptionsModel.h"

#include "AppError.h"
#include "JobNames.h"
#include "UAddrDef.h"

#include <QBrush>
#include <QDir>
#include <QFont>

#include <cmath>

namespace {

// Descriptions are texts of one line, as the tables' cells are.
constexpr int kMaxDescriptionLength = 1000;

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + ShortQuote(text) + QLatin1Char('"');
}

// Returns an empty text when nothing is wrong. The length comes first: 1000 characters pass, 1001
// are refused without being quoted in the message.
QString TextFault(const char *what, const QString &text)
{
    if (text.size() > kMaxDescriptionLength)
        return QStringLiteral("the %1 is longer than %2 characters").arg(QLatin1String(what)).arg(kMaxDescriptionLength);
    if (const QString fault = JobNameCharacterFault(text); !fault.isEmpty())
        return QStringLiteral("the %1 %2 %3").arg(QLatin1String(what), Quoted(text), fault);
    return {};
}

// Empty when the text is not a whole number or does not fit an int: "12" gives 12, "12.5" and ""
// give nothing.
std::optional<int> WholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> Number(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// Enough digits that a value shown and left alone reads back the same.
QString NumberText(const std::optional<double> &value)
{
    // The default of 6 digits would turn 51.1234567 into 51.1235; with 12 it stays as it is.
    return value ? QString::number(*value, 'g', 12) : QString();
}

// A cleared text is stored as empty, not as NULL.
QString NotNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

// ---- The cells ------------------------------------------------------------------

TDescriptionsModel::TDescriptionsModel(const QStringList &headers, const char *what, QObject *parent)
    : QAbstractTableModel(parent), m_headers(headers), m_what(QLatin1String(what))
{
}

// Makes the given rows the new starting point: the edited texts are copied from the stored ones
// and the problems emptied, so a caller fills in only name and stored. Each row gets as many
// problem entries as it has texts, since both are indexed by column.
void TDescriptionsModel::setRows(const QList<TRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    for (TRow &row : m_rows) {
        row.edited = row.stored;
        row.problems = QStringList(row.stored.size());
    }
    endResetModel();
    emit Edited();
}

int TDescriptionsModel::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TDescriptionsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headers.size());
}

bool TDescriptionsModel::changed(int row, int column) const
{
    // Compares texts, not values: typing the stored text back undoes the change, while "012" for
    // "12" counts as one.
    return m_rows.at(row).edited.at(column) != m_rows.at(row).stored.at(column);
}

// Display and editing use the same text. Red marks a problem and bold an unsaved change, so a cell
// can show both; in the tooltip the problem goes before the note about what the archive has.
QVariant TDescriptionsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const TRow &row = m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return row.edited.at(column);
    case Qt::ForegroundRole:
        return row.problems.at(column).isEmpty() ? QVariant() : QVariant(QBrush(Qt::red));
    case Qt::FontRole:
        if (changed(index.row(), column)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ToolTipRole:
        if (!row.problems.at(column).isEmpty())
            return row.problems.at(column);
        if (changed(index.row(), column))
            return QStringLiteral("Not saved yet; the archive has %1.")
                .arg(row.stored.at(column).isEmpty() ? QStringLiteral("nothing") : Quoted(row.stored.at(column)));
        return {};
    default:
        return {};
    }
}

// Column 0 is the row's name and is refused. A faulty text still returns true: it is kept and
// shown in red for the user to correct, and Changes() is what holds it back.
bool TDescriptionsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.column() == 0)
        return false;
    SetText(index.row(), index.column(), value.toString());
    return true;
}

Qt::ItemFlags TDescriptionsModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    return index.isValid() && index.column() > 0 ? flags | Qt::ItemIsEditable : flags;
}

QVariant TDescriptionsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The comparison is exact, case included. Returns -1 if no row has the name, and the first row if
// several do.
int TDescriptionsModel::RowOf(const QString &name) const
{
    for (int row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).name == name)
            return row;
    return -1;
}

// Returns the problem of the edited cell, empty if it has none. The row and column must exist;
// they are not checked here.
QString TDescriptionsModel::SetText(int row, int column, const QString &text)
{
    const QString trimmed = text.trimmed();
    // Stored before taken() and fault() are called, because both look at the edited texts through
    // changed() or Text().
    m_rows[row].edited[column] = trimmed;
    taken(row, column, trimmed);
    // A cell's fault may hang on another's (latitude and longitude go
    // together): the row's changed cells are looked at again.
    for (int c = 1; c < columnCount(); ++c)
        m_rows[row].problems[c] = changed(row, c) ? fault(row, c, m_rows.at(row).edited.at(c)) : QString();
    // The whole row is announced, since judging it again may have altered the colour and tooltip
    // of other cells.
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit Edited();
    return m_rows.at(row).problems.at(column);
}

// Starts at column 1, as the name is not a description.
bool TDescriptionsModel::HasChanges() const
{
    for (int row = 0; row < m_rows.size(); ++row)
        for (int column = 1; column < columnCount(); ++column)
            if (changed(row, column))
                return true;
    return false;
}

// Collects the rows' problems from top to bottom, each led by what it concerns, as in: cable C1:
// the fibres "0" are not a whole number.
QStringList TDescriptionsModel::Problems() const
{
    QStringList problems;
    for (const TRow &row : m_rows)
        for (const QString &problem : row.problems)
            if (!problem.isEmpty())
                problems << QStringLiteral("%1 %2: %3").arg(m_what, row.name, problem);
    return problems;
}

// Called at the start of Changes(), so that one bad cell holds back the whole set and no partial
// list is returned.
void TDescriptionsModel::refuseProblems() const
{
    const QStringList problems = Problems();
    if (!problems.isEmpty())
        throw EAppError(QStringLiteral("Nothing was saved: the %1 %2.").arg(m_what, problems.join(QStringLiteral("; the "))));
}

// Setting the rows to themselves copies stored over edited again. taken() is not called, so a
// colour table read earlier stays in its map, but it is not used while the cell is unchanged, and
// the next edit of that cell drops it.
void TDescriptionsModel::Revert()
{
    setRows(m_rows);
}

// ---- Cables ---------------------------------------------------------------------

TCablesModel::TCablesModel(QObject *parent)
    : TDescriptionsModel({QStringLiteral("Cable"), QStringLiteral("Fibres"), QStringLiteral("Fibres a tube"),
                          QStringLiteral("Colours"), QStringLiteral("Type"), QStringLiteral("Maker"),
                          QStringLiteral("A end")},
                         "cable", parent)
{
}

// For a custom scheme this is a label, not something to read back: an unchanged cell is never
// passed to ColoursOf.
QString TCablesModel::ColoursText(const TJobCable &cable)
{
    if (cable.scheme != ColourScheme::Custom)
        return ColourSchemeText(cable.scheme);
    return QStringLiteral("custom (%1)").arg(Counted(cable.colours.size(), "colour", "colours"));
}

// m_cables runs parallel to the rows, as data() looks a cable up by row number. The two colour
// maps are keyed by row too, so they are emptied before other cables take those rows.
void TCablesModel::SetCables(const QList<TJobCable> &cables)
{
    m_cables = cables;
    m_colours.clear();
    m_coloursFault.clear();
    // Each row's texts stand in the order of the headers, because the column number indexes them.
    QList<TRow> rows;
    for (const TJobCable &cable : cables)
        rows.append({cable.name,
                     {cable.name, QString::number(cable.fibreCount), QString::number(cable.fibresPerTube), ColoursText(cable),
                      NotNull(cable.type), NotNull(cable.maker), NotNull(cable.aEnd)},
                     {},
                     {}});
    setRows(rows);
}

QVariant TCablesModel::data(const QModelIndex &index, int role) const
{
    // The base class answers first, so a problem or an unsaved change goes before the explanations
    // below, which fill only an otherwise empty tooltip.
    QVariant shown = TDescriptionsModel::data(index, role);
    if (role != Qt::ToolTipRole || shown.isValid() || !index.isValid())
        return shown;
    const TJobCable &cable = m_cables.at(index.row());
    if (index.column() == Fibres && !cable.fibreCountSet)
        return QStringLiteral("Not given: room for the highest fibre the plan names. Type the cable's fibre count to "
                              "bound the fibres a plan may name.");
    if (index.column() == Colours && cable.scheme == ColourScheme::Custom) {
        QStringList names;
        for (const TNamedColour &colour : cable.colours)
            names << colour.name;
        return QStringLiteral("The maker's colours: %1.").arg(names.join(QStringLiteral(", ")));
    }
    if (index.column() == AEnd)
        return QStringLiteral("Where the cable's A end lies, as the traces name places (the exchange, a closure): a "
                              "trace taken there looks from A to B. Not given, a trace's direction is guessed from the "
                              "closures' distances.");
    return {};
}

// Leaves at most one entry for the row: the table that was read or the fault that came of it. Both
// are dropped first, so nothing from an earlier text remains, and typing the stored text back
// leaves neither.
void TCablesModel::taken(int row, int column, const QString &text)
{
    if (column != Colours)
        return;
    // The maker's table is read once, when it is chosen, so that a fault
    // names the file at once and a save does not read it again.
    m_colours.remove(row);
    m_coloursFault.remove(row);
    if (!changed(row, column))
        return;
    if (text.isEmpty()) {
        m_coloursFault.insert(row, QStringLiteral("the colours are empty: tia-598, iec-60304 or a colour table's file"));
        return;
    }
    // An EAppError becomes the cell's fault instead of breaking off the edit; other exceptions
    // pass through.
    try {
        m_colours.insert(row, ColoursOf(text, QDir::currentPath()));
    } catch (const EAppError &error) {
        m_coloursFault.insert(row, error.message());
    }
}

// Judges one changed cell; SetText clears the problem of an unchanged one without asking here. An
// empty result means the text is accepted.
QString TCablesModel::fault(int row, int column, const QString &text)
{
    switch (column) {
    case Fibres:
        if (const std::optional<int> fibres = WholeNumber(text); !fibres || *fibres < 1 || *fibres > kMaxCableFibres)
            return QStringLiteral("the fibres %1 are not a whole number from 1 to %2").arg(Quoted(text)).arg(kMaxCableFibres);
        return {};
    case PerTube:
        if (const std::optional<int> perTube = WholeNumber(text); !perTube || !IsFibresPerTube(*perTube))
            return QStringLiteral("the fibres a tube %1 are none of 6, 8, 12, 24").arg(Quoted(text));
        return {};
    case Colours:
        // The text was already judged in taken(), which SetText calls first; here its verdict is
        // only looked up.
        return m_coloursFault.value(row);
    case Type:
        return TextFault("type", text);
    case Maker:
        return TextFault("maker", text);
    case AEnd:
        return TextFault("A end", text);
    default:
        return {};
    }
}

// Builds one change per altered cable. Only altered fields are set, so editing just the maker
// gives a change with the name and the maker.
QList<TCableChange> TCablesModel::Changes() const
{
    // Has to come first: the conversions below have no error handling and rely on the changed
    // cells having passed fault().
    refuseProblems();
    QList<TCableChange> changes;
    for (int row = 0; row < m_rows.size(); ++row) {
        TCableChange change;
        change.name = Name(row);
        bool any = false;
        // Tells whether a cell changed and notes it in any, which decides at the end whether the
        // row is listed.
        const auto given = [&](int column) {
            any = any || changed(row, column);
            return changed(row, column);
        };
        if (given(Fibres))
            change.fibres = Text(row, Fibres).toInt();
        if (given(PerTube))
            change.fibresPerTube = Text(row, PerTube).toInt();
        if (given(Colours)) {
            // The entry exists, as a changed colours cell without a fault was read by taken().
            change.scheme = m_colours.value(row).first;
            change.colours = m_colours.value(row).second;
        }
        if (given(Type))
            change.type = NotNull(Text(row, Type));
        if (given(Maker))
            change.maker = NotNull(Text(row, Maker));
        if (given(AEnd))
            change.aEnd = NotNull(Text(row, AEnd));
        if (any)
            changes.append(change);
    }
    return changes;
}

// ---- Closures -------------------------------------------------------------------

TClosuresModel::TClosuresModel(QObject *parent)
    : TDescriptionsModel({QStringLiteral("Closure"), QStringLiteral("Location"), QStringLiteral("Latitude"),
                          QStringLiteral("Longitude"), QStringLiteral("Make"), QStringLiteral("Model"),
                          QStringLiteral("Distance (m)")},
                         "closure", parent)
{
}

// A number that is not given becomes an empty text, which Changes() turns back into an empty
// optional.
void TClosuresModel::SetClosures(const QList<TJobClosure> &closures)
{
    m_closures = closures;
    QList<TRow> rows;
    for (const TJobClosure &closure : closures)
        rows.append({closure.name,
                     {closure.name, NotNull(closure.location), NumberText(closure.latitude), NumberText(closure.longitude),
                      NotNull(closure.make), NotNull(closure.model), NumberText(closure.distanceM)},
                     {},
                     {}});
    setRows(rows);
}

QString TClosuresModel::fault(int row, int column, const QString &text)
{
    // Judges one coordinate with an eye on the other column's current text. Latitude 51.5 with no
    // longitude is a fault; once a longitude of -0.1 is typed, SetText judges the row again and
    // the fault goes. Clearing both is accepted, clearing only one is not.
    const auto degrees = [&](const char *what, double limit, int other) -> QString {
        if (text.isEmpty())
            return Text(row, other).isEmpty() ? QString()
                                              : QStringLiteral("the %1 is empty: latitude and longitude go together, or "
                                                               "neither is given")
                                                    .arg(QLatin1String(what));
        const std::optional<double> value = Number(text);
        // The ends count as inside: a latitude of 90 or -90 passes, 90.1 does not.
        if (!value || *value < -limit || *value > limit)
            return QStringLiteral("the %1 %2 is not a number of degrees from %3 to %4")
                .arg(QLatin1String(what), Quoted(text))
                .arg(-limit)
                .arg(limit);
        if (Text(row, other).isEmpty())
            return QStringLiteral("the %1 %2 has no %3: latitude and longitude go together")
                .arg(QLatin1String(what), Quoted(text), QLatin1String(other == Latitude ? "latitude" : "longitude"));
        return {};
    };
    switch (column) {
    case Location:
        return TextFault("location", text);
    case Latitude:
        return degrees("latitude", 90, Longitude);
    case Longitude:
        return degrees("longitude", 180, Latitude);
    case Make:
        return TextFault("make", text);
    case Model:
        return TextFault("model", text);
    case Distance: {
        // The distance may be left out; an empty text is not read as 0.
        if (text.isEmpty())
            return {};
        const std::optional<double> value = Number(text);
        if (!value || *value < 0 || *value > 1e7)
            return QStringLiteral("the distance %1 is not a number of metres from 0 to 10000000").arg(Quoted(text));
        return {};
    }
    default:
        return {};
    }
}

// Works as for the cables, but the numbers carry flags of their own, because an empty number can
// itself be the change.
QList<TClosureChange> TClosuresModel::Changes() const
{
    refuseProblems();
    QList<TClosureChange> changes;
    for (int row = 0; row < m_rows.size(); ++row) {
        TClosureChange change;
        change.name = Name(row);
        bool any = false;
        const auto given = [&](int column) {
            any = any || changed(row, column);
            return changed(row, column);
        };
        if (given(Location))
            change.location = NotNull(Text(row, Location));
        if (given(Make))
            change.make = NotNull(Text(row, Make));
        if (given(Model))
            change.model = NotNull(Text(row, Model));
        // Either changed: both go, as the store takes them.
        if (given(Latitude) | given(Longitude)) {
            change.coordinatesGiven = true;
            // Number() gives nothing for an empty text, so clearing both coordinates sends the
            // flag with two empty values, unlike a row whose coordinates were left alone.
            change.latitude = Number(Text(row, Latitude));
            change.longitude = Number(Text(row, Longitude));
        }
        if (given(Distance)) {
            // The flag tells a cleared distance from an untouched one; distanceM is empty in both.
            change.distanceGiven = true;
            change.distanceM = Number(Text(row, Distance));
        }
        // Rows without a change are left out, so an unedited table gives an empty list.
        if (any)
            changes.append(change);
    }
    return changes;
}

/*
 * Reads a job's plan from a table file or a workbook into a TPlanFile, and collects faults as
 * numbered lines of text instead of stopping at the first. ReadPlanFile picks the reader by
 * suffix; ParsePlanTable finds the columns by their headings and then checks row by row through a
 * TRowReader. A row with a fault is reported and left out, so the rows kept have passed the
 * checks. For a workbook, the cable and closure sheets are added next, and only then are fibre
 * numbers checked against the cables' counts.
 */
#include "PlanFile.h"

#include "JobNames.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <array>
#include <cmath>
#include <tuple>

namespace {

// The values index both kNames and the array of column positions, so the names must stay in this
// order. The order has a meaning too: those before Type must be in the header, while Type and
// DistanceM may be absent.
enum Column { Closure, Tray, Slot, CableA, FibreA, CableB, FibreB, Type, DistanceM, kColumns };
const std::array<const char *, kColumns> kNames{"closure", "tray", "slot", "cable_a", "fibre_a", "cable_b",
                                                "fibre_b", "type", "distance_m"};

// Applied to the file's headings and to kNames alike, so both sides of a comparison are reduced in
// the same way.
QString HeaderKey(const QString &text)
{
    return TableHeaderKey(text);
}

// Columns of other names warned of one by one; more are counted.
constexpr int kUnknownColumnsNamed = 10;

// Past the listed ones only counted: a file of a million bad rows must not
// hold a million texts.
void AddProblem(TPlanFile &plan, const QString &text)
{
    if (plan.problems.size() < kPlanProblemsListed)
        plan.problems << text;
    else
        ++plan.problemsNotListed;
}

QString Quoted(const QString &text)
{
    return QLatin1Char('"') + ShortQuote(text) + QLatin1Char('"');
}

// Also true for a row without cells. Such rows are passed over both before the header and between
// the plan's rows.
bool IsEmptyRow(const TTableRow &row)
{
    for (const QString &cell : row.cells)
        if (!cell.trimmed().isEmpty())
            return false;
    return true;
}

// A fibre in a closure, and where the plan first put it.
struct TFibreAt
{
    QString closure;
    QString cable;
    int fibre = 0;
    bool operator==(const TFibreAt &o) const { return closure == o.closure && cable == o.cable && fibre == o.fibre; }
};
// QHash finds this by the key's type. It must cover the same fields as operator==, since equal
// keys need equal hashes.
size_t qHash(const TFibreAt &key, size_t seed = 0)
{
    return qHashMulti(seed, key.closure, key.cable, key.fibre);
}
struct TFirstAt
{
    // The position is for the message; the line also tells a second row from the same row met
    // again.
    TJobPosition position;
    int line = 0;
};

// Reads the cells of one row, reports each fault with the row's line, and remembers in m_bad that
// there was one. Reading goes on after a fault, so one pass names the faults of all columns. The
// values returned are usable only while Bad() is false, which the caller must ask before keeping
// the row.
class TRowReader
{
public:
    TRowReader(const TTableRow &row, const std::array<int, kColumns> &at, TPlanFile &plan)
        : m_row(row), m_at(at), m_plan(plan)
    {
    }

    QString Text(Column c) const
    {
        // A column the header lacks has index -1, and QList::value gives an empty string beyond
        // the row's end. An absent column, a short row and a blank cell therefore all read as
        // empty.
        return m_at[c] < 0 ? QString() : m_row.cells.value(m_at[c]).trimmed();
    }
    // A name of at most kMaxJobNameLength; required or not.
    QString Name(Column c, bool required)
    {
        // The text is returned even when it is at fault; only Bad() tells the caller so.
        const QString text = Text(c);
        if (text.isEmpty() && required)
            Problem(QStringLiteral("%1 is empty").arg(QLatin1String(kNames[c])));
        else if (text.size() > kMaxJobNameLength)
            Problem(QStringLiteral("%1 is longer than %2 characters").arg(QLatin1String(kNames[c])).arg(kMaxJobNameLength));
        else if (const QString fault = JobNameCharacterFault(text); !fault.isEmpty())
            Problem(QStringLiteral("%1 %2 %3").arg(QLatin1String(kNames[c]), Quoted(text), fault));
        return text;
    }
    // A whole number from 1 to kMaxPlanNumber; 0 when empty and not required.
    int Number(Column c, bool required)
    {
        const QString text = Text(c);
        if (text.isEmpty()) {
            if (required)
                Problem(QStringLiteral("%1 is empty").arg(QLatin1String(kNames[c])));
            // 0 can stand for "left out" because a written "0" is refused below as out of range.
            return 0;
        }
        bool ok = false;
        // toInt takes whole numbers only: "12" is read, while "12.0" and "1e3" are reported.
        const int value = text.toInt(&ok);
        if (!ok || value < 1 || value > kMaxPlanNumber) {
            Problem(QStringLiteral("%1 %2 is not a whole number from 1 to %3")
                        .arg(QLatin1String(kNames[c]), Quoted(text))
                        .arg(kMaxPlanNumber));
            return 0;
        }
        return value;
    }
    // Metres of 0 or more; none when empty.
    std::optional<double> Metres(Column c)
    {
        const QString text = Text(c);
        if (text.isEmpty())
            return std::nullopt;
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0 || value > 1e7) {
            Problem(QStringLiteral("%1 %2 is not a number of metres from 0 to 10000000")
                        .arg(QLatin1String(kNames[c]), Quoted(text)));
            return std::nullopt;
        }
        return value;
    }
    // Faults of a row should go through here and not straight to AddProblem, or the row would not
    // be marked bad and would be kept.
    void Problem(const QString &text)
    {
        AddProblem(m_plan, QStringLiteral("line %1: %2").arg(m_row.line).arg(text));
        m_bad = true;
    }
    bool Bad() const { return m_bad; }

private:
    // These are references, so a reader must not outlive its row, the column positions or the
    // plan. ParsePlanTable makes a new one for each row.
    const TTableRow &m_row;
    const std::array<int, kColumns> &m_at;
    TPlanFile &m_plan;
    bool m_bad = false;
};

} // namespace

TPlanFile ParsePlanTable(const QList<TTableRow> &table)
{
    TPlanFile plan;
    qsizetype first = 0;
    // Blank rows may stand before the header; the first row with any text is taken as the header.
    while (first < table.size() && IsEmptyRow(table.at(first)))
        ++first;
    if (first == table.size()) {
        AddProblem(plan, QStringLiteral("no header row: the plan is empty"));
        return plan;
    }
    const TTableRow &header = table.at(first);
    std::array<int, kColumns> at;
    // -1 marks a column not found, and TRowReader::Text relies on it.
    at.fill(-1);
    int unknownColumns = 0;
    for (int i = 0; i < header.cells.size(); ++i) {
        const QString key = HeaderKey(header.cells.at(i));
        for (int c = 0; c < kColumns; ++c) {
            if (key != HeaderKey(QLatin1String(kNames[static_cast<size_t>(c)])))
                continue;
            // The later column overwrites the index, but the problem recorded here ends the parse
            // after the header, so no row is read with it.
            if (at[static_cast<size_t>(c)] >= 0)
                AddProblem(plan, QStringLiteral("line %1: the column %2 is named twice")
                                     .arg(header.line)
                                     .arg(QLatin1String(kNames[static_cast<size_t>(c)])));
            at[static_cast<size_t>(c)] = i;
        }
        // A heading without text counts as known, so blank columns give no warning.
        bool known = key.isEmpty();
        for (int c = 0; c < kColumns && !known; ++c)
            known = key == HeaderKey(QLatin1String(kNames[static_cast<size_t>(c)]));
        // The count rises only for unknown columns. With twelve of them, ten are named in warnings
        // of their own and the line after the loop says "and 2 more".
        if (!known && ++unknownColumns > kUnknownColumnsNamed)
            continue; // counted, named after the loop
        if (!known) {
            QStringList names;
            for (const char *name : kNames)
                names << QLatin1String(name);
            plan.warnings << QStringLiteral("line %1: the column %2 is none of %3: ignored")
                                 .arg(header.line)
                                 .arg(Quoted(header.cells.at(i)), names.join(QStringLiteral(", ")));
        }
    }
    if (unknownColumns > kUnknownColumnsNamed)
        plan.warnings << QStringLiteral("line %1: and %2 more columns of other names: ignored")
                             .arg(header.line)
                             .arg(unknownColumns - kUnknownColumnsNamed);
    QStringList missing;
    // Stops before Type. Without a type column each row hands PlanTypeOf an empty text, and that
    // function decides what it means.
    for (int c = 0; c < Type; ++c)
        if (at[static_cast<size_t>(c)] < 0)
            missing << QLatin1String(kNames[static_cast<size_t>(c)]);
    if (!missing.isEmpty()) {
        QStringList named;
        // A few are enough to see what the file holds instead.
        for (const QString &cell : header.cells.mid(0, 10))
            named << ShortQuote(cell);
        if (header.cells.size() > named.size())
            named << QStringLiteral("and %1 more").arg(header.cells.size() - named.size());
        AddProblem(plan, QStringLiteral("line %1: the header has no column %2 (it names: %3)")
                             .arg(header.line)
                             .arg(missing.join(QStringLiteral(", ")), named.join(QStringLiteral(", "))));
    }
    // A faulty header ends the parse here: with a required column missing, the rows would add a
    // problem of their own for the same cause.
    if (!plan.problems.isEmpty())
        return plan;

    // These hold what earlier rows claimed, with their line numbers, so that a clash can point to
    // the row that came first.
    QHash<TJobPosition, int> lineOf;
    QHash<TFibreAt, TFirstAt> fibreAt;
    QHash<QString, int> distanceLine; // where a closure's distance was first given
    for (qsizetype i = first + 1; i < table.size(); ++i) {
        const TTableRow &row = table.at(i);
        if (IsEmptyRow(row))
            continue;
        TRowReader read(row, at, plan);
        TPlanRow planRow;
        const QString typeText = read.Text(Type);
        const std::optional<PlanType> type = PlanTypeOf(typeText);
        if (!type)
            read.Problem(QStringLiteral("type %1 is none of splice, express, spare, dead").arg(Quoted(typeText)));
        // An unknown type is treated as a splice, the type that requires the fibres, so the rest
        // of the row is still checked. The row itself is already marked bad and will not be kept.
        planRow.type = type.value_or(PlanType::Splice);
        // A position that needs no splice may leave its fibres out.
        const bool fibresRequired = planRow.type == PlanType::Splice;
        planRow.position.closure = read.Name(Closure, true);
        planRow.position.tray = read.Number(Tray, true);
        planRow.position.slot = read.Number(Slot, true);
        planRow.fibres.cableA = read.Name(CableA, fibresRequired);
        planRow.fibres.fibreA = read.Number(FibreA, fibresRequired);
        planRow.fibres.cableB = read.Name(CableB, fibresRequired);
        planRow.fibres.fibreB = read.Number(FibreB, fibresRequired);
        const std::optional<double> distance = read.Metres(DistanceM);
        // Compared only while the row has no fault, so that the closure's name can be relied on.
        // The numbers must be equal: "120" and "120.0" agree, 120 and 120.5 do not.
        if (distance && !read.Bad()) {
            const auto earlier = plan.closureDistanceM.constFind(planRow.position.closure);
            if (earlier != plan.closureDistanceM.constEnd() && *earlier != *distance)
                read.Problem(QStringLiteral("distance_m %1 of closure %2 differs from %3 on line %4")
                                 .arg(*distance)
                                 .arg(planRow.position.closure)
                                 .arg(*earlier)
                                 .arg(distanceLine.value(planRow.position.closure)));
        }
        if (read.Bad())
            continue;
        // The first distance given for a closure serves all its rows; later rows may repeat it or
        // leave the cell empty.
        if (distance && !plan.closureDistanceM.contains(planRow.position.closure)) {
            plan.closureDistanceM.insert(planRow.position.closure, *distance);
            distanceLine.insert(planRow.position.closure, row.line);
        }
        const auto earlier = lineOf.constFind(planRow.position);
        if (earlier != lineOf.constEnd()) {
            read.Problem(QStringLiteral("closure %1 tray %2 slot %3 is on line %4 already")
                             .arg(planRow.position.closure)
                             .arg(planRow.position.tray)
                             .arg(planRow.position.slot)
                             .arg(*earlier));
            continue;
        }
        // A fibre once in a closure: a second row naming it there is
        // refused with the line of the first.
        bool twice = false;
        for (const auto &[cable, fibre] :
             {std::pair{planRow.fibres.cableA, planRow.fibres.fibreA}, std::pair{planRow.fibres.cableB, planRow.fibres.fibreB}}) {
            // A fibre left out, as a row that needs no splice may do, claims nothing and cannot
            // clash.
            if (cable.isEmpty() || fibre < 1)
                continue;
            const TFibreAt key{planRow.position.closure, cable, fibre};
            const auto first = fibreAt.constFind(key);
            if (first != fibreAt.constEnd() && first->line != row.line) {
                read.Problem(QStringLiteral("fibre %1 of cable %2 is at %3 on line %4 already: a fibre is spliced once "
                                            "in a closure")
                                 .arg(fibre)
                                 .arg(cable, first->position.Text())
                                 .arg(first->line));
                twice = true;
            } else if (first == fibreAt.constEnd()) {
                fibreAt.insert(key, {planRow.position, row.line});
            }
        }
        // Tested after the loop, so that both fibres of a row are reported if both were used
        // before.
        if (twice)
            continue;
        lineOf.insert(planRow.position, row.line);
        // rows and lines grow together: the entry at an index of lines is the file's line of the
        // row at that index. CheckPlanFibreCounts needs this to name the line.
        plan.rows.append(planRow);
        plan.lines.append(row.line);
    }
    return plan;
}

QStringList PlanProblemLines(const TPlanFile &plan)
{
    // A copy is extended, so the closing "more" line never enters the plan's own list or its
    // count.
    QStringList lines = plan.problems;
    if (plan.problemsNotListed > 0)
        lines << QStringLiteral("... and %1 more").arg(plan.problemsNotListed);
    return lines;
}

qsizetype PlanProblemCount(const TPlanFile &plan)
{
    // Includes the problems that were only counted, so it can exceed the number of lines shown.
    return plan.problems.size() + plan.problemsNotListed;
}

// Reports and removes the rows whose fibre number is above the count of its cable. A cable of 48
// fibres accepts 48 and refuses 49; a cable without a count in the hash is not checked.
void CheckPlanFibreCounts(TPlanFile &plan, const QHash<QString, int> &fibreCounts)
{
    if (fibreCounts.isEmpty())
        return;
    // The rows to keep are gathered in new lists, and each row is added with its line, so the two
    // stay in step.
    QList<TPlanRow> kept;
    QList<int> keptLines;
    for (qsizetype i = 0; i < plan.rows.size(); ++i) {
        const TPlanRow &row = plan.rows.at(i);
        const int line = plan.lines.value(i);
        bool bad = false;
        // Both sides are checked before the row is dropped, so a row can give two problems.
        for (const auto &[column, cable, fibre] :
             {std::tuple{"fibre_a", row.fibres.cableA, row.fibres.fibreA}, std::tuple{"fibre_b", row.fibres.cableB, row.fibres.fibreB}}) {
            const auto count = fibreCounts.constFind(cable);
            if (count == fibreCounts.constEnd() || fibre <= *count)
                continue;
            AddProblem(plan, QStringLiteral("line %1: %2 %3 is beyond the %4 fibres of cable %5")
                                 .arg(line)
                                 .arg(QLatin1String(column))
                                 .arg(fibre)
                                 .arg(*count)
                                 .arg(cable));
            bad = true;
        }
        if (!bad) {
            kept.append(row);
            keptLines.append(line);
        }
    }
    plan.rows = kept;
    plan.lines = keptLines;
}

QHash<QString, int> PlanFibreCounts(const TPlanFile &plan)
{
    QHash<QString, int> counts;
    // A cable without a fibre count is left out, and so goes unchecked. If a name is listed twice
    // with counts, the later one replaces the earlier.
    for (const TCableChange &cable : plan.cables)
        if (cable.fibres)
            counts.insert(cable.name, *cable.fibres);
    return counts;
}

namespace {

TPlanFile ReadPlanTables(const QString &path)
{
    // Any suffix but xlsx is read as a single table, so such a plan brings no cables or closures
    // and needs no check of fibre counts here.
    if (QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0)
        return ParsePlanTable(ReadTableFile(path));
    const QString shown = QDir::toNativeSeparators(path);
    const QString cablesSheet = QStringLiteral("cables"), closuresSheet = QStringLiteral("closures");
    const QList<TSheetTable> sheets = ReadXlsxSheets(ReadTableFileBytes(path), shown, {cablesSheet, closuresSheet});
    // The first sheet is the plan. With no sheet at all, value(0) gives an empty table, which is
    // reported as an empty plan.
    TPlanFile plan = ParsePlanTable(sheets.value(0).rows);
    // The sheets' problems and warnings name the sheet.
    const auto named = [](const QString &sheet, const QStringList &lines) {
        QStringList out;
        for (const QString &line : lines)
            out << QStringLiteral("sheet %1, %2").arg(sheet, line);
        return out;
    };
    for (const TSheetTable &sheet : sheets.mid(1)) {
        // A sheet that is not "cables" is taken as closures. This relies on ReadXlsxSheets
        // returning, after the first, only the sheets asked for by name.
        if (sheet.name.trimmed().compare(cablesSheet, Qt::CaseInsensitive) == 0) {
            const TDescriptionTable<TCableChange> cables = ParseCableTable(sheet.rows, QFileInfo(path).absolutePath());
            plan.cables += cables.items;
            for (const QString &problem : named(sheet.name, cables.problems))
                AddProblem(plan, problem);
            plan.warnings += named(sheet.name, cables.warnings);
        } else {
            const TDescriptionTable<TClosureChange> closures = ParseClosureTable(sheet.rows);
            plan.closures += closures.items;
            for (const QString &problem : named(sheet.name, closures.problems))
                AddProblem(plan, problem);
            plan.warnings += named(sheet.name, closures.warnings);
        }
    }
    // Must follow the loop, because the counts come from the cables it has just added.
    CheckPlanFibreCounts(plan, PlanFibreCounts(plan));
    return plan;
}

} // namespace

TPlanFile ReadPlanFile(const QString &path)
{
    TPlanFile plan = ReadPlanTables(path);
    // Set here for both ways out of ReadPlanTables, so a plan with problems names its source too.
    plan.source = PlanSourceOf(path);
    return plan;
}

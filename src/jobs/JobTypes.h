#pragma once
// What a splicing job is made of: cables, closures with their trays, the
// customer's splice plan (which fibre of which cable goes to which fibre at
// each closure, tray and slot) and the acceptance limit the customer
// demands. Plain values, shared by the archive's tables, the command line
// and the window.
#include "SpliceJudgement.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

// Names as people count them: runs of digits by their value, so "C2"
// comes before "C10"; otherwise character by character. Equal only when the
// names are.
int CompareNames(const QString &a, const QString &b);

// Puts names in CompareNames order, comparing each pair of distinct names
// once rather than at every comparison of a sort.
QHash<QString, int> NameRanks(QStringList names);

// A slot in a closure's tray: where one splice lies.
struct TJobPosition
{
    QString closure;
    int tray = 0;
    int slot = 0;

    bool IsSet() const { return !closure.isEmpty() && tray > 0 && slot > 0; }
    bool operator==(const TJobPosition &o) const { return closure == o.closure && tray == o.tray && slot == o.slot; }
    bool operator!=(const TJobPosition &o) const { return !(*this == o); }
    // Closure by name (CompareNames), then tray, then slot.
    bool operator<(const TJobPosition &o) const;
    // "C12 T3 S5".
    QString Text() const;
};
size_t qHash(const TJobPosition &position, size_t seed = 0);

// The two fibres a splice joins; 0 for a fibre not given.
struct TFibrePair
{
    QString cableA;
    int fibreA = 0;
    QString cableB;
    int fibreB = 0;

    bool IsEmpty() const { return cableA.isEmpty() && fibreA == 0 && cableB.isEmpty() && fibreB == 0; }
    bool operator==(const TFibrePair &o) const
    {
        return cableA == o.cableA && fibreA == o.fibreA && cableB == o.cableB && fibreB == o.fibreB;
    }
    bool operator!=(const TFibrePair &o) const { return !(*this == o); }
    // The same cables, each fibre one further (a fibre not given stays so).
    TFibrePair Next() const;
    // "K1:5 > K2:5"; empty when nothing is given.
    QString Text() const;
};

// What the plan says lies at a position: a splice to make, or one of the
// positions that need none.
enum class PlanType { Splice, Express, Spare, Dead };
// "splice", "express", "spare", "dead".
QString PlanTypeText(PlanType type);
// Reads the words above, case and blanks ignored; empty stands for splice.
std::optional<PlanType> PlanTypeOf(const QString &text);

struct TPlanRow
{
    TJobPosition position;
    TFibrePair fibres;
    PlanType type = PlanType::Splice;

    bool operator==(const TPlanRow &o) const
    {
        return position == o.position && fibres == o.fibres && type == o.type;
    }
    bool operator!=(const TPlanRow &o) const { return !(*this == o); }
};

// Sorts by position (closures in CompareNames order) items whose position
// `positionOf` gives. Each item's closure is looked up once, not at every
// comparison: a whole job's 28,800 positions sort in milliseconds.
template <typename T, typename PositionOf>
void SortByPosition(QList<T> &items, PositionOf positionOf)
{
    QStringList closures;
    for (const T &item : items)
        if (closures.isEmpty() || closures.last() != positionOf(item).closure)
            closures << positionOf(item).closure;
    const QHash<QString, int> rank = NameRanks(closures);
    struct TKey
    {
        int closure;
        int tray;
        int slot;
        qsizetype index;
        bool operator<(const TKey &o) const
        {
            return std::tie(closure, tray, slot, index) < std::tie(o.closure, o.tray, o.slot, o.index);
        }
    };
    std::vector<TKey> keys;
    keys.reserve(static_cast<size_t>(items.size()));
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TJobPosition &p = positionOf(items.at(i));
        keys.push_back({rank.value(p.closure), p.tray, p.slot, i});
    }
    std::sort(keys.begin(), keys.end());
    QList<T> sorted;
    sorted.reserve(items.size());
    for (const TKey &key : keys)
        sorted.append(std::move(items[key.index]));
    items = std::move(sorted);
}
inline void SortByPosition(QList<TPlanRow> &rows)
{
    SortByPosition(rows, [](const TPlanRow &row) -> const TJobPosition & { return row.position; });
}

// TIA-598 and IEC 60304 name twelve colours each; a custom scheme is the
// cable maker's own table of names and RGB values (read from a CSV file
// once and kept in the archive with the cable, not as a path).
enum class ColourScheme { Tia598, Iec60304, Custom };
// "TIA-598", "IEC 60304", "custom".
QString ColourSchemeText(ColourScheme scheme);
std::optional<ColourScheme> ColourSchemeOf(const QString &text);

// A colour of a custom table: its name and 0xRRGGBB.
struct TNamedColour
{
    QString name;
    quint32 rgb = 0;
    bool operator==(const TNamedColour &o) const { return name == o.name && rgb == o.rgb; }
};
// The table as the archive keeps it: a line "#RRGGBB name" per colour; and
// back (lines that do not read are left out).
QString ColourTableText(const QList<TNamedColour> &colours);
QList<TNamedColour> ColourTableOf(const QString &text);

// Fibres a tube of a loose-tube cable holds: 6, 8, 12 or 24.
bool IsFibresPerTube(int fibresPerTube);
constexpr int kMaxCableFibres = 9999;

struct TJobCable
{
    QString name;
    int fibreCount = 12;
    int fibresPerTube = 12;
    ColourScheme scheme = ColourScheme::Tia598;
    QList<TNamedColour> colours; // the table of a custom scheme, in fibre order
    QString type;                // "loose tube, 144F", as the office writes it
    QString maker;
    // The office gave the fibre count (a cables sheet, `job cable
    // --fibres`): a plan naming a fibre beyond it is refused. Otherwise the
    // count is only room for the highest fibre a plan named, and grows.
    bool fibreCountSet = false;
    // Where its A end lies, as traces name places: the exchange, a closure
    // (by its name or location). A trace taken there looks from A to B;
    // empty where the office never said, and then a trace's direction is
    // only guessed from the closures' distances.
    QString aEnd;
};

// A fibre's tube and its own colour by the cable's scheme: fibre 14 of a
// TIA-598 cable of 12 a tube is in the orange tube, itself orange. The
// striped colours of TIA-598 (13 to 24) are named "base/stripe":
// "blue/black", "black/yellow". A custom scheme's colours come with their
// RGB (tubeRgb, fibreRgb); the built-in ones are looked up by name.
struct TFibreColours
{
    int tube = 0; // 1-based
    QString tubeColour;
    QString fibreColour;
    std::optional<quint32> tubeRgb;
    std::optional<quint32> fibreRgb;
};
TFibreColours FibreColours(const TJobCable &cable, int fibre);

struct TJobTray
{
    int number = 0;
    int capacity = kDefaultTrayCapacity;
    static constexpr int kDefaultTrayCapacity = 12;
};

struct TJobClosure
{
    QString name;
    QString location;
    QList<TJobTray> trays; // by number
    // WGS 84 degrees, both or neither.
    std::optional<double> latitude;
    std::optional<double> longitude;
    QString make;
    QString model;
    std::optional<double> distanceM; // from its cable's A end, for OTDR traces
};
// Where a closure is, as a title block shows it: its location text and its
// coordinates, "Main St 4 (51.507350, -0.127760)"; empty when neither is
// given.
QString ClosureLocationText(const TJobClosure &closure);
// Throws EAppError naming the value unless -90..90 and -180..180.
void CheckCoordinates(double latitude, double longitude);

// A job as defined: everything but what was placed. Closures, cables and
// trays named only by placements are listed too, with the defaults.
struct TJobDefinition
{
    QString name;
    TAcceptanceLimit limit;
    QList<TJobCable> cables;     // by name
    QList<TJobClosure> closures; // by name
    QList<TPlanRow> plan;        // by position
    // The job has a plan, even where `plan` holds only some of it (one
    // closure's rows).
    bool planned = false;

    bool HasPlan() const { return planned || !plan.isEmpty(); }
    const TJobClosure *Closure(const QString &name) const;
    // The plan's row at a position, or null.
    const TPlanRow *PlanAt(const TJobPosition &position) const;
    // The slots of a tray: its capacity, or the default for a tray the job
    // does not name.
    int TrayCapacity(const QString &closure, int tray) const;
    // Builds the lookups PlanAt and TrayCapacity use; call after changing
    // the lists.
    void Index();

private:
    QHash<TJobPosition, qsizetype> m_planAt;
    QHash<QString, qsizetype> m_closureAt;
};

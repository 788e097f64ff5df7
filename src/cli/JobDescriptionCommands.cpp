// fusionsplicer job cables|closures|cable|closure|tray: what a job's cables
// and closures are, without the window.
#include "JobDescriptionCommands.h"

#include "Archive.h"
#include "ArchiveJobSource.h"
#include "CliSupport.h"
#include "JobDescriptionStore.h"
#include "JobPlacementOptions.h"
#include "JobTraceStore.h"
#include "UAddrDef.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

// A number option, or "none" where `noneAllowed`; EUsageError naming it.
std::optional<double> NumberOption(const QCommandLineParser &parser, const QString &name, double min, double max,
                                   bool noneAllowed)
{
    // The text is trimmed before both tests, so " none " counts as none. An empty result means the
    // user wrote none, not that the option is missing: callers test isSet first, since a missing
    // option would arrive here as empty text and be refused as no number.
    const QString text = parser.value(name).trimmed();
    if (noneAllowed && text.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < min || value > max)
        throw EUsageError(QStringLiteral("--%1: \"%2\" is not a number from %3 to %4%5")
                              .arg(name, text)
                              .arg(min)
                              .arg(max)
                              .arg(noneAllowed ? QStringLiteral(", nor none") : QString()));
    return value;
}

// Keeps "not given" apart from "given as empty": without the option the result holds nothing,
// while --maker "" yields a value that is an empty string. The callers' test for whether anything
// is to be changed relies on that difference.
std::optional<QString> TextOption(const QCommandLineParser &parser, const QString &name)
{
    return parser.isSet(name) ? std::optional<QString>(parser.value(name).trimmed()) : std::nullopt;
}

// Warnings on standard error; problems too, then the exit status 1 with
// nothing stored.
template <typename T>
bool Usable(const TDescriptionTable<T> &table, const QString &path)
{
    // Warnings are printed whatever the outcome, and every problem is listed rather than the first
    // alone, so a file can be put right in one go.
    const QString shown = QDir::toNativeSeparators(path);
    for (const QString &warning : table.warnings)
        PrintError(QStringLiteral("warning: %1, %2").arg(shown, warning));
    if (table.problems.isEmpty())
        return true;
    for (const QString &problem : table.problems)
        PrintError(QStringLiteral("%1, %2").arg(shown, problem));
    // This holds because both callers run the check before they open the archive and return on
    // false. A caller that stored rows first would make the message untrue.
    PrintError(QStringLiteral("%1 with a fault; nothing of %2 was stored")
                   .arg(Counted(table.problems.size(), "line", "lines"), shown));
    return false;
}

// One tab-separated line for a cable. Details that are not known are spelt out in words instead of
// left empty, so each column keeps its place.
QString CableLine(const TJobCable &c)
{
    QString colours = ColourSchemeText(c.scheme);
    // A custom scheme's label does not say which colours it holds, so their names are added in
    // list order, separated by commas within brackets.
    if (c.scheme == ColourScheme::Custom) {
        QStringList names;
        for (const TNamedColour &colour : c.colours)
            names << colour.name;
        colours += QStringLiteral(" (%1)").arg(names.join(QStringLiteral(", ")));
    }
    // The third placeholder is empty when the count was set, so 96 reads "96 fibres"; otherwise it
    // reads "96 fibres (room for the plan's)", telling the reader that nobody gave the number.
    return QStringLiteral("%1\t%2 fibres%3\t%4 a tube\t%5\t%6\t%7\t%8\n")
        .arg(c.name)
        .arg(c.fibreCount)
        .arg(c.fibreCountSet ? QString() : QStringLiteral(" (room for the plan's)"))
        .arg(c.fibresPerTube)
        .arg(colours, c.type.isEmpty() ? QStringLiteral("type not given") : c.type,
             c.maker.isEmpty() ? QStringLiteral("maker not given") : c.maker,
             c.aEnd.isEmpty() ? QStringLiteral("A end not given") : QStringLiteral("A end at %1").arg(c.aEnd));
}

// One tab-separated line for a closure, with words standing in for what is not known, as in
// CableLine. Trays are listed by number, for example "T1 T2", or as "no trays".
QString ClosureLine(const TJobClosure &c)
{
    const QString where = ClosureLocationText(c);
    // Trimming removes the joining space when make or model is empty. With both empty nothing is
    // left, which is what selects the "not given" text below.
    QString makeModel = (c.make + QLatin1Char(' ') + c.model).trimmed();
    QStringList trays;
    for (const TJobTray &t : c.trays)
        trays << QStringLiteral("T%1").arg(t.number);
    // The distance is tested for being present, not for its value, so a closure at 0 prints "0 m"
    // and not "distance not given".
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
        .arg(c.name, where.isEmpty() ? QStringLiteral("location not given") : where,
             makeModel.isEmpty() ? QStringLiteral("make and model not given") : makeModel,
             c.distanceM ? QStringLiteral("%1 m").arg(*c.distanceM) : QStringLiteral("distance not given"),
             trays.isEmpty() ? QStringLiteral("no trays") : trays.join(QLatin1Char(' ')));
}

// Finds the first item whose name is exactly equal, case included, or gives null. The pointer
// leads into the caller's list, so that list must outlive it and stay unchanged; the callers keep
// the job definition in a const local for this.
template <typename T>
const T *Named(const QList<T> &items, const QString &name)
{
    for (const T &item : items)
        if (item.name == name)
            return &item;
    return nullptr;
}

} // namespace

// Reads and checks the whole file first, then opens the archive and hands over all the rows in one
// call. A file with a bad row therefore never gets as far as the archive.
int RunJobCables(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Describes the job's cables from a CSV file (or an .xlsx workbook's first sheet): a header row naming cable and "
        "any of fibres, fibres_per_tube (6, 8, 12, 24), colours (tia-598, iec-60304, or a CSV file of the columns name "
        "and rgb, beside this one), type, maker and a_end (where its A end lies, as traces name places: the exchange, a "
        "closure). An empty cell leaves what the job has. A cable not in the job is "
        "refused. A column of another name is named in a warning; a bad row with its line, and then nothing is stored."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The cables, .csv or .xlsx."));
    // The positional arguments are read by index below, which relies on exactly two having passed
    // here. A false result ends the command with success before any file or archive is touched.
    if (!ParseCommand(parser, arguments, 2, 2))
        return kExitSuccess;
    const QString job = parser.positionalArguments().at(0), path = parser.positionalArguments().at(1);
    const TDescriptionTable<TCableChange> table = ReadCableFile(path);
    // Usable has already printed what is wrong, so the status is returned rather than an exception
    // thrown, which would bring a further message.
    if (!Usable(table, path))
        return kExitFailure;
    TArchive archive(JobArchiveSettings());
    TJobDescriptionStore(archive.Connection()).DescribeCables(job, table.items);
    // Counts the rows handed over, whether or not they differed from what the job already held.
    WriteOut(QStringLiteral("%1 described in the job %2.\n").arg(Counted(table.items.size(), "cable", "cables"), job));
    return kExitSuccess;
}

// Takes the same path as RunJobCables, with closure rows: read, check, open the archive, store in
// one call. A change to the order of steps in one belongs in the other too.
int RunJobClosures(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Describes the job's closures from a CSV file (or an .xlsx workbook's first sheet): a header row naming closure "
        "and any of location, latitude and longitude (WGS 84 degrees, both or neither), make, model and distance_m "
        "(from its cable's A end, for OTDR traces). An empty cell leaves what the job has. A closure not in the job is "
        "refused. A column of another name is named in a warning; a bad row with its line, and then nothing is stored."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The closures, .csv or .xlsx."));
    if (!ParseCommand(parser, arguments, 2, 2))
        return kExitSuccess;
    const QString job = parser.positionalArguments().at(0), path = parser.positionalArguments().at(1);
    const TDescriptionTable<TClosureChange> table = ReadClosureFile(path);
    if (!Usable(table, path))
        return kExitFailure;
    TArchive archive(JobArchiveSettings());
    TJobDescriptionStore(archive.Connection()).DescribeClosures(job, table.items);
    WriteOut(QStringLiteral("%1 described in the job %2.\n").arg(Counted(table.items.size(), "closure", "closures"), job));
    return kExitSuccess;
}

// Collects the given options into one change, stores it if it holds anything, then reads the job
// back and prints the cable. Options left out stay unset in the change, which is how the rest of
// the cable is kept.
int RunJobCable(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Describes one cable of the job (one the job has: its plan names it): what is given changes, the rest "
        "stays. The fibre count bounds the fibres a plan may name. Without options, prints the cable."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("CABLE"), QStringLiteral("The cable."));
    parser.addOptions(
        {{QStringLiteral("fibres"), QStringLiteral("Its fibre count."), QStringLiteral("N")},
         {QStringLiteral("per-tube"), QStringLiteral("Fibres a tube: 6, 8, 12 or 24."), QStringLiteral("N")},
         {QStringLiteral("colours"),
          QStringLiteral("tia-598, iec-60304, or a CSV file of the maker's colours (columns name and rgb, \"#1F5FD0\"), "
                         "kept in the archive."),
          QStringLiteral("tia-598|iec-60304|FILE")},
         {QStringLiteral("type"), QStringLiteral("Its type, as the office writes it."), QStringLiteral("TEXT")},
         {QStringLiteral("maker"), QStringLiteral("Its maker."), QStringLiteral("TEXT")},
         {QStringLiteral("a-end"),
          QStringLiteral("Where its A end lies (the exchange, a closure), as the traces name places: a trace taken there "
                         "looks from A to B. Without it a trace's direction is guessed from the closures' distances. "
                         "An empty text forgets it."),
          QStringLiteral("LOCATION")}});
    if (!ParseCommand(parser, arguments, 2, 2))
        return kExitSuccess;
    const QString job = parser.positionalArguments().at(0);
    TCableChange change;
    // Trimmed because the same text is used again for the exact comparison in Named, where a stray
    // space would make the cable seem missing.
    change.name = parser.positionalArguments().at(1).trimmed();
    if (parser.isSet(QStringLiteral("fibres")))
        change.fibres = IntOption(parser, QStringLiteral("fibres"), 1, kMaxCableFibres, 0);
    if (parser.isSet(QStringLiteral("per-tube"))) {
        // Two tests are needed: the range only bounds the number, and 10 lies between 1 and 24 yet
        // is none of the four sizes the message lists.
        change.fibresPerTube = IntOption(parser, QStringLiteral("per-tube"), 1, 24, 0);
        if (!IsFibresPerTube(*change.fibresPerTube))
            throw EUsageError(QStringLiteral("--per-tube: %1 is none of 6, 8, 12, 24").arg(*change.fibresPerTube));
    }
    if (parser.isSet(QStringLiteral("colours"))) {
        // The current folder is passed along for the option's value. A failure is thrown again as
        // a usage error that names --colours, since the original message need not say which option
        // it came from. If ColoursOf throws, neither scheme nor colours has been assigned.
        try {
            std::tie(change.scheme, change.colours) = ColoursOf(parser.value(QStringLiteral("colours")), QDir::currentPath());
        } catch (const EAppError &error) {
            throw EUsageError(QStringLiteral("--colours: %1").arg(error.message()));
        }
    }
    change.type = TextOption(parser, QStringLiteral("type"));
    change.maker = TextOption(parser, QStringLiteral("maker"));
    // With --a-end "" the change holds an empty text, which still counts as a change and is the
    // way to forget the A end. Without the option the field stays unset and the stored one is
    // kept.
    if (parser.isSet(QStringLiteral("a-end")))
        change.aEnd = TextOption(parser, QStringLiteral("a-end")).value_or(QStringLiteral(""));
    TArchive archive(JobArchiveSettings());
    // Tests whether each field was given, not what it holds, so --type "" alone is enough to cause
    // a store. With no options this is false and the command only prints.
    const bool anything =
        change.fibres || change.fibresPerTube || change.scheme || change.type || change.maker || change.aEnd;
    if (anything)
        TJobDescriptionStore(archive.Connection()).DescribeCables(job, {change});
    // Read after the store, so the line printed shows what the job now has rather than what was
    // asked for. Without options this is also where a name the job lacks comes to light.
    const TJobDefinition definition = TArchiveJobSource(archive.Connection()).Definition(job);
    const TJobCable *cable = Named(definition.cables, change.name);
    if (!cable)
        throw EAppError(QStringLiteral("The job %1 has no cable \"%2\".").arg(job, change.name));
    WriteOut(CableLine(*cable));
    return kExitSuccess;
}

// Has three courses: delete, change and print, or print alone. All options are checked for form
// before the archive is opened, except that --delete is given alone, which is checked just before
// the deletion.
int RunJobClosure(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Describes one closure of the job (one the job has: its plan or a placement names it): what is given changes, the rest "
        "stays. The distance from its cable's A end ties an OTDR trace's event within the match tolerance to the "
        "closure's splices (none forgets it). --delete takes the closure and its trays out of the job, refused while a "
        "record is placed there or the plan has rows there (on a server, the office's role does it). Without options, "
        "prints the closure."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("CLOSURE"), QStringLiteral("The closure."));
    parser.addOptions({{QStringLiteral("location"), QStringLiteral("Where it is, as the crew finds it."), QStringLiteral("TEXT")},
                       {QStringLiteral("lat"), QStringLiteral("Latitude, WGS 84 degrees (none: not known)."), QStringLiteral("DEG")},
                       {QStringLiteral("lon"), QStringLiteral("Longitude, WGS 84 degrees (none: not known)."), QStringLiteral("DEG")},
                       {QStringLiteral("make"), QStringLiteral("Its make."), QStringLiteral("TEXT")},
                       {QStringLiteral("model"), QStringLiteral("Its model."), QStringLiteral("TEXT")},
                       {QStringLiteral("distance"), QStringLiteral("Metres from the cable's A end, or none."),
                        QStringLiteral("M|none")},
                       {QStringLiteral("delete"), QStringLiteral("Take the closure out of the job.")}});
    if (!ParseCommand(parser, arguments, 2, 2))
        return kExitSuccess;
    const QString job = parser.positionalArguments().at(0);
    TClosureChange change;
    change.name = parser.positionalArguments().at(1).trimmed();
    change.location = TextOption(parser, QStringLiteral("location"));
    change.make = TextOption(parser, QStringLiteral("make"));
    change.model = TextOption(parser, QStringLiteral("model"));
    // The two flags differ exactly when one option is given without the other. Past this point
    // testing --lat speaks for both.
    if (parser.isSet(QStringLiteral("lat")) != parser.isSet(QStringLiteral("lon")))
        throw EUsageError(QStringLiteral("job closure: --lat and --lon are given together"));
    if (parser.isSet(QStringLiteral("lat"))) {
        // The flag is needed because an unset latitude can mean "none": only the flag tells
        // "forget the coordinates" from "leave them as they are".
        change.coordinatesGiven = true;
        change.latitude = NumberOption(parser, QStringLiteral("lat"), -90, 90, true);
        change.longitude = NumberOption(parser, QStringLiteral("lon"), -180, 180, true);
        // Giving both options is not enough, as each may be none by itself: --lat 51.5 --lon none
        // would leave half a position and is refused.
        if (change.latitude.has_value() != change.longitude.has_value())
            throw EUsageError(QStringLiteral("job closure: --lat and --lon are both none or both degrees"));
    }
    if (parser.isSet(QStringLiteral("distance"))) {
        // As with the coordinates, the flag records that the option was given, so --distance none
        // can clear the value while a missing option keeps it.
        change.distanceGiven = true;
        change.distanceM = NumberOption(parser, QStringLiteral("distance"), 0, 1e7, true);
    }
    // Uses the two flags and not the numbers, or a change consisting only of none would be taken
    // for no change and dropped.
    const bool anything = change.location || change.make || change.model || change.coordinatesGiven || change.distanceGiven;
    TArchive archive(JobArchiveSettings());
    if (parser.isSet(QStringLiteral("delete"))) {
        // Must precede the deletion, so that a command mixing --delete with a description changes
        // nothing.
        if (anything)
            throw EUsageError(QStringLiteral("job closure: --delete is given alone"));
        TJobDescriptionStore(archive.Connection()).DeleteClosure(job, change.name);
        WriteOut(QStringLiteral("Closure %1 taken out of the job %2.\n").arg(change.name, job));
        // Returns here because the closure is gone: the lookup below would not find it and would
        // report an error after a deletion that worked.
        return kExitSuccess;
    }
    if (anything)
        TJobDescriptionStore(archive.Connection()).DescribeClosures(job, {change});
    const TJobDefinition definition = TArchiveJobSource(archive.Connection()).Definition(job);
    const TJobClosure *closure = Named(definition.closures, change.name);
    if (!closure)
        throw EAppError(QStringLiteral("The job %1 has no closure \"%2\".").arg(job, change.name));
    WriteOut(ClosureLine(*closure));
    return kExitSuccess;
}

// Deletion is all this command does, so --delete is required as a plain statement of intent and a
// call without it is refused before the archive is opened.
int RunJobTray(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "--delete takes a tray out of the job's closure, refused while a record is placed there or the plan has rows "
        "there (on a server, the office's role does it)."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("CLOSURE"), QStringLiteral("The closure."));
    parser.addPositionalArgument(QStringLiteral("TRAY"), QStringLiteral("The tray's number."));
    parser.addOption({QStringLiteral("delete"), QStringLiteral("Take the tray out of the job.")});
    if (!ParseCommand(parser, arguments, 3, 3))
        return kExitSuccess;
    if (!parser.isSet(QStringLiteral("delete")))
        throw EUsageError(QStringLiteral("job tray: nothing to do: give --delete"));
    const QString job = parser.positionalArguments().at(0), closure = parser.positionalArguments().at(1);
    // Takes a bare number: "3" is right, while "T3", the way ClosureLine prints a tray, fails to
    // convert. 0 and negative numbers do convert, so they need the test of their own.
    bool ok = false;
    const int tray = parser.positionalArguments().at(2).toInt(&ok);
    if (!ok || tray < 1)
        throw EUsageError(QStringLiteral("job tray: \"%1\" is no tray number").arg(parser.positionalArguments().at(2)));
    TArchive archive(JobArchiveSettings());
    TJobDescriptionStore(archive.Connection()).DeleteTray(job, closure, tray);
    WriteOut(QStringLiteral("Tray %1 of closure %2 taken out of the job %3.\n").arg(tray).arg(closure, job));
    return kExitSuccess;
}

// fusionsplicer otdr show|set: an OTDR trace (a SOR file) read and shown,
// or its cable id, fibre id, locations and operator corrected.
#include "Commands.h"

#include "CliSupport.h"
#include "OtdrReport.h"
#include "SorReader.h"
#include "SorWriter.h"
#include "SubCommands.h"

#include <QCommandLineParser>
#include <QJsonDocument>

namespace {

// Reads the whole trace into memory before writing anything, so a file that fails to read gives an
// error and no partial output.
int RunOtdrShow(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows an OTDR trace (a SOR file, version 1 or 2): its header, its key events and whether its "
                       "checksum matches. Distances are in metres from the instrument's own time and index of "
                       "refraction. A file that cannot be read is named with the block and byte where reading "
                       "stopped."));
    parser.addPositionalArgument(QStringLiteral("FILE.sor"), QStringLiteral("The trace."));
    // The last argument is the default value, so the format reads as "text" when the option is
    // absent and the check below needs no case for that.
    parser.addOption({QStringLiteral("format"), QStringLiteral("text (default) or json."), QStringLiteral("text|json"),
                      QStringLiteral("text")});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString format = parser.value(QStringLiteral("format"));
    // The parser takes any word as the value, so the two allowed ones are checked here, before the
    // file is touched. The comparison is exact: "JSON" is refused.
    if (format != QLatin1String("text") && format != QLatin1String("json"))
        throw EUsageError(QStringLiteral("--format: \"%1\" is neither text nor json").arg(format));
    const QString path = parser.positionalArguments().first();
    const TSorTrace trace = ReadSorFile(path);
    if (format == QLatin1String("json"))
        WriteOut(QJsonDocument(TraceJson(trace)).toJson(QJsonDocument::Indented));
    else
        WriteOut(TraceText(trace, path));
    return kExitSuccess;
}

// The option, the general block's field it sets.
struct TEditableField
{
    // The option's name without the leading dashes; it serves both to declare the option and to
    // look its value up again.
    const char *option;
    const char *valueName;
    const char *description;
    // A pointer to member: it names which field to set without being tied to one trace, so a
    // single loop can serve all the options.
    QByteArray TSorGeneral::*member;
};

// The one table behind the options of "set". It is walked twice, to declare the options and to
// apply them, so a new editable field needs a row here, and its mention in the usage text of
// RunOtdr.
const QList<TEditableField> &EditableFields()
{
    static const QList<TEditableField> fields{
        {"cable-id", "X", "The cable's id.", &TSorGeneral::cableId},
        {"fibre-id", "Y", "The fibre's id.", &TSorGeneral::fibreId},
        {"location-a", "A", "Where the trace was taken from.", &TSorGeneral::locationA},
        {"location-b", "B", "The far end.", &TSorGeneral::locationB},
        {"operator", "O", "Who took the trace.", &TSorGeneral::operatorName},
    };
    return fields;
}

// Reads the trace, changes the fields whose options were given and writes the result to --out.
// Giving none of them is no error: the trace is then written without an edit.
int RunOtdrSet(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Writes a copy of an OTDR trace with its cable id, fibre id, locations or operator corrected. "
                       "Every other block of the file is kept byte for byte; the checksum is written anew."));
    parser.addPositionalArgument(QStringLiteral("FILE.sor"), QStringLiteral("The trace."));
    for (const TEditableField &field : EditableFields())
        parser.addOption({QLatin1String(field.option), QLatin1String(field.description), QLatin1String(field.valueName)});
    parser.addOption({QStringLiteral("out"), QStringLiteral("The file to write (may be FILE.sor itself)."),
                      QStringLiteral("OUT.sor")});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    // QCommandLineParser has no notion of a required option, so a missing --out is caught here,
    // before the trace is read.
    if (!parser.isSet(QStringLiteral("out")))
        throw EUsageError(QStringLiteral("otdr set: --out is missing"));

    // The trace is held in memory from here on and reading is over before writing starts, which is
    // what lets --out name the input file.
    TSorTrace trace = ReadSorFile(parser.positionalArguments().first());
    // isSet, not the value, decides: an option left out keeps the field as read, while one given
    // with an empty value empties it. For example, "--cable-id K7" matches the first row and puts
    // the bytes "K7" into cableId; the other four fields stay. The member pointer is taken from
    // the row first, then applied to the general block.
    for (const TEditableField &field : EditableFields())
        if (parser.isSet(QLatin1String(field.option)))
            trace.EditGeneral().*field.member = parser.value(QLatin1String(field.option)).toUtf8();
    WriteSorFile(parser.value(QStringLiteral("out")), trace);
    return kExitSuccess;
}

} // namespace

int RunOtdr(const QStringList &arguments)
{
    // Each row holds the word, its usage, a summary and the function to run. The usage text is
    // written by hand, so it has to be kept in step with the options the functions declare.
    static const TSubCommands otdr{
        QStringLiteral("otdr"),
        QStringLiteral("OTDR traces saved by the instruments as SOR files."),
        {
            {"show", "FILE.sor [--format text|json]", "Show a trace's header, key events and checksum.", RunOtdrShow},
            {"set",
             "FILE.sor [--cable-id X] [--fibre-id Y] [--location-a A] [--location-b B] [--operator O] --out OUT.sor",
             "Write a copy of a trace with its ids, locations or operator corrected.", RunOtdrSet},
        }};
    return RunSubCommand(otdr, arguments);
}

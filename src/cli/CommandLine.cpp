// The program's command line: which command runs, the top-level --help and
// --version, and how a thrown error becomes a message and an exit status.
#include "Commands.h"

#include "CliSupport.h"
#include "ServeCommand.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <exception>

namespace {

// The name must match exactly, case included. The pointer stays valid because the list it points
// into is static.
const TCliCommand *Find(const QString &name)
{
    for (const TCliCommand &command : CliCommands())
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

// Adds the commands to the parser's own help from the same list that Find searches, so the help
// and the commands that run cannot drift apart.
QString ProgramHelp(const QCommandLineParser &parser)
{
    QString text = CommandHelp(parser, kCliName);
    text += QStringLiteral("\nCommands:\n");
    for (const TCliCommand &command : CliCommands()) {
        // A command without arguments, such as ports, would end in a space; trimmed() below takes
        // it off.
        const QString usage = QLatin1String(command.name) + QLatin1Char(' ') + QLatin1String(command.arguments);
        text += QStringLiteral("  %1\n      %2\n").arg(usage.trimmed(), QLatin1String(command.summary));
    }
    text += QStringLiteral("\n\"%1 COMMAND --help\" describes a command's options.\n"
                           "Exit status: 0 success, 1 failure, 2 usage error.\n")
                .arg(kCliName);
    return text;
}

// Returns the status for the caller to pass on and does not end the program. helpFor is the
// program's name when no command was recognised, otherwise the program and the command.
int UsageError(const QString &message, const QString &helpFor)
{
    PrintError(message);
    PrintNote(QStringLiteral("Try \"%1 --help\".").arg(helpFor));
    return kExitUsage;
}

} // namespace

// An entry added here can be run and is listed in the help with no other change in this file.
const QList<TCliCommand> &CliCommands()
{
    static const QList<TCliCommand> commands{
        {"fetch",
         "[--port DEV] [--baud N] [--out DIR] [--skip-saved] [--gap MS] [--pause MS] [--timeout S] "
         "[--job NAME --closure C --tray T --slot S [...]]",
         "Fetch every record from the splicer and save each as a file.", RunFetch},
        {"list", "[DIR]", "List the record files of a folder by name and date-time.", RunList},
        {"show", "FILE", "Show a record file's name, date-time and parameters.", RunShow},
        {"export", "--format csv|xlsx|pdf [--out FILE] [--only-failing] [DIR]",
         "Write the records of a folder as a CSV, Excel or PDF report.", RunExport},
        {"ports", "", "List the serial ports of this machine.", RunPorts},
        {"archive", "import [DIR] | export --format csv|xlsx|pdf [...] | status | send",
         "Import a folder into the records archive, export reports from it, show its state, or send what waits.",
         RunArchive},
        {"otdr", "show FILE.sor [--format text|json] | set FILE.sor [...] --out OUT.sor",
         "Show an OTDR trace (a SOR file), or write a copy with its ids, locations or operator corrected.", RunOtdr},
        {"job", "new NAME [...] | plan NAME FILE | place NAME [...] FILE... | unplace NAME FILE... | status NAME [...] | list",
         "Make a splicing job, import its plan, place records in it, and list what is done, failed or missing.",
         RunJob},
        {"package", "verify PATH",
         "Prove an as-built package: its manifest, and its matrix recomputed from its ledger and records.", RunPackage},
        {"serve", "[--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE]",
         "Serve the archive's web view: jobs, closures, downloads and acceptance in a browser.", RunServe},
    };
    return commands;
}

namespace {

// Parses in two steps: only options ahead of the command are read here, and the rest is handed
// unread to the command, which parses it itself. For "fusionsplicer fetch --help" the help is
// therefore that of fetch.
int RunCommand(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fetches, lists, shows, reports and archives the records of a fusion splicer without the "
                       "window."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("One of the commands below."),
                                 QStringLiteral("COMMAND [options]"));
    // What follows the command is the command's own.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    // parse() reports a mistake and comes back, where process() would end the program itself, so
    // the error can take the same path as the others.
    if (!parser.parse(arguments))
        return UsageError(parser.errorText(), kCliName);
    if (parser.isSet(version)) {
        WriteOut(QStringLiteral("%1 %2\n").arg(kCliName, QCoreApplication::applicationVersion()));
        return kExitSuccess;
    }
    const QStringList rest = parser.positionalArguments();
    // The bare word help counts as --help only when it stands alone; "help fetch" goes on to Find
    // and is answered as an unknown command.
    if (parser.isSet(help) || (!rest.isEmpty() && rest.first() == QLatin1String("help") && rest.size() == 1)) {
        WriteOut(ProgramHelp(parser));
        return kExitSuccess;
    }
    if (rest.isEmpty())
        return UsageError(QStringLiteral("no command given"), kCliName);
    const TCliCommand *command = Find(rest.first());
    if (!command)
        return UsageError(QStringLiteral("unknown command \"%1\"").arg(rest.first()), kCliName);

    // Takes the place of the program's path as the first argument: the command's parser skips that
    // one, and ParseCommand uses it to name the command in its help and errors.
    const QString commandLine = kCliName + QLatin1Char(' ') + QLatin1String(command->name);
    // Starts as a failure, so the handlers below that only print a message leave the right status.
    int status = kExitFailure;
    try {
        status = command->run(QStringList{commandLine} + rest.mid(1));
    } catch (const EUsageError &error) {
        // EUsageError derives from EAppError, so its handler has to come first; after the other
        // one it would never be reached, and a usage error would end with 1 instead of 2.
        status = UsageError(error.message(), commandLine);
    } catch (const EAppError &error) {
        PrintError(error.message());
    } catch (const std::exception &error) {
        // what() holds bytes in the local encoding, not a QString as the program's own errors do.
        PrintError(QString::fromLocal8Bit(error.what()));
    }
    return status;
}

} // namespace

// When its sender is abandoned, "archive send" ends the process before control returns here, and
// so calls FinishOutput itself.
int RunCommandLine(const QStringList &arguments)
{
    // One place for every command: output that did not get out is a failure.
    return FinishOutput(RunCommand(arguments));
}

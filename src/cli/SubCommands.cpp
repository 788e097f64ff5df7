/*
 * Handles a command that only groups sub-commands. RunSubCommand answers a help word, rejects a
 * missing or unknown name, or passes the remaining arguments to the matching entry's run. Help and
 * Names both build their text from the same command table that is searched, so a new entry appears
 * in all of them.
 */
#include "SubCommands.h"

#include "CliSupport.h"

namespace {

QString Help(const TSubCommands &subs, const QString &commandLine)
{
    QString text = QStringLiteral("Usage: %1 SUB-COMMAND [options]\n%2\n\nSub-commands:\n").arg(commandLine, subs.about);
    for (const TCliCommand &sub : subs.commands) {
        const QString usage = QLatin1String(sub.name) + QLatin1Char(' ') + QLatin1String(sub.arguments);
        text += QStringLiteral("  %1\n      %2\n").arg(usage.trimmed(), QLatin1String(sub.summary));
    }
    text += QStringLiteral("\n\"%1 SUB-COMMAND --help\" describes a sub-command's options.\n").arg(commandLine);
    return text;
}

// "new, plan, place or list".
QString Names(const TSubCommands &subs)
{
    QStringList names;
    for (const TCliCommand &sub : subs.commands)
        names << QLatin1String(sub.name);
    // takeLast needs a non-empty list, so the table must hold at least one command; a single name
    // comes back without "or".
    const QString last = names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

} // namespace

int RunSubCommand(const TSubCommands &subs, const QStringList &arguments)
{
    const QString commandLine = arguments.value(0);
    const QString first = arguments.value(1);
    if (first == QLatin1String("--help") || first == QLatin1String("-h") || first == QLatin1String("help")) {
        WriteOut(Help(subs, commandLine));
        return kExitSuccess;
    }
    // value(1) yields an empty string when the argument is absent, so a missing and an empty one
    // both end here.
    if (first.isEmpty())
        throw EUsageError(QStringLiteral("%1: no sub-command given: %2").arg(subs.name, Names(subs)));
    for (const TCliCommand &sub : subs.commands) {
        if (first != QLatin1String(sub.name))
            continue;
        const QString subLine = commandLine + QLatin1Char(' ') + first;
        try {
            // "fusionsplicer job", "plan", "x" becomes "fusionsplicer job plan", "x": run again
            // finds its command line at index 0.
            return sub.run(QStringList{subLine} + arguments.mid(2));
        } catch (const EUsageError &error) {
            // Pointed at the sub-command's own help.
            PrintError(error.message());
            PrintNote(QStringLiteral("Try \"%1 --help\".").arg(subLine));
            return kExitUsage;
        }
    }
    throw EUsageError(QStringLiteral("%1: unknown sub-command \"%2\": give %3").arg(subs.name, first, Names(subs)));
}

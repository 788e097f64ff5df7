// fusionsplicer job accept|acceptance: the customer's verdicts on a job's
// closures, kept in the job's ledger (src/jobs/ClosureAcceptance.h).
#include "JobAcceptanceCommands.h"

#include "Archive.h"
#include "CliSupport.h"
#include "ClosureAcceptance.h"
#include "JobPlacementOptions.h"
#include "JobSettings.h"

#include <QCommandLineParser>
#include <QDateTime>

namespace {

// The count is milliseconds since the Unix epoch and is shown in UTC, so the same verdict reads
// the same in whatever time zone the command runs: 0 gives 1970-01-01T00:00:00Z.
QString UtcText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate);
}

// A comment on one line, so that a listing stays one line a verdict.
QString OneLine(QString text)
{
    // The pair goes before the single characters, so that a Windows line end becomes one space;
    // the loop alone would make two of it. "a\r\nb" gives "a b".
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    // The tab is replaced as well because the listings separate their columns by tabs: one left in
    // a comment would read as a further column.
    for (const QChar c : {QLatin1Char('\n'), QLatin1Char('\r'), QLatin1Char('\t')})
        text.replace(c, QLatin1Char(' '));
    return text;
}

// A re-opening outranks the verdict: a closure accepted and then re-opened is listed as
// "re-opened", not "accepted". A reopenedAtMs of 0 means that it was not re-opened. The closure
// must have a last verdict, as it is read here without a test.
QString StateWord(const TClosureAcceptance &a)
{
    return a.reopenedAtMs != 0 ? QStringLiteral("re-opened") : VerdictWord(a.last->verdict);
}

} // namespace

int RunJobAccept(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Keeps the customer's verdict on a closure of the job in its ledger: accepted or rejected, with a comment, "
        "who gave it and when (on a server, the database's login and clock). A record placed in the closure later "
        "re-opens it. Prints the closure's acceptance as it stands."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions({{QStringLiteral("closure"), QStringLiteral("The job's closure judged."), QStringLiteral("C")},
                       {QStringLiteral("verdict"), QStringLiteral("The customer's verdict."),
                        QStringLiteral("accepted|rejected")},
                       {QStringLiteral("comment"), QStringLiteral("Why, or what is to be mended."),
                        QStringLiteral("TEXT")}});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    const QString closure = parser.value(QStringLiteral("closure")).trimmed();
    // A missing --closure and one of blanks alone both arrive here as an empty text, so one test
    // covers the two.
    if (closure.isEmpty())
        throw EUsageError(QStringLiteral("--closure: give the closure judged"));
    const QString word = parser.value(QStringLiteral("verdict")).trimmed();
    const std::optional<AcceptanceVerdict> verdict = VerdictFromWord(word);
    if (!verdict)
        throw EUsageError(QStringLiteral("--verdict: \"%1\" is neither accepted nor rejected").arg(word));
    // The archive is opened after the closure and the verdict were checked, so a usage error in
    // either leaves the ledger untouched.
    TArchive archive(JobArchiveSettings());
    AddClosureAcceptance(archive.Connection(), job, closure, *verdict,
                         parser.value(QStringLiteral("comment")).trimmed(), JobTechnician());
    // The acceptance is read back from the archive, not put together from the options, so the line
    // shows what is kept there.
    WriteOut(QStringLiteral("%1: %2\n").arg(closure, ReadClosureAcceptance(archive.Connection(), job, closure).Text()));
    return kExitSuccess;
}

int RunJobAcceptance(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the customer's acceptance of the job's closures, one closure with a verdict a line, separated by "
        "tabs: closure, state (accepted, rejected, or re-opened when a record was placed after the verdict), who, "
        "when (UTC) and the comment. With --all, every verdict given, oldest first: closure, verdict, who, when, "
        "comment."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOption({QStringLiteral("all"), QStringLiteral("Every verdict, not only each closure's last.")});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    TArchive archive(JobArchiveSettings());
    if (parser.isSet(QStringLiteral("all"))) {
        // Here a closure judged three times gives three lines, and the state column holds the
        // plain verdict: a re-opening is shown in the other listing, through StateWord.
        for (const TAcceptanceEvent &e : ReadAcceptanceEvents(archive.Connection(), job))
            WriteOut(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                         .arg(e.closure, VerdictWord(e.verdict), e.who, UtcText(e.atMs), OneLine(e.comment)));
        return kExitSuccess;
    }
    for (const TClosureAcceptance &a : ReadClosureAcceptances(archive.Connection(), job))
        WriteOut(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                     .arg(a.closure, StateWord(a), a.last->who, UtcText(a.last->atMs), OneLine(a.last->comment)));
    return kExitSuccess;
}

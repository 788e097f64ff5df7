/*
 * Reads a job's link budget from the command line and stores it, or prints the one in force when
 * no option is given. The options form three groups that exclude one another: one figure for the
 * link, the parts added up, and none; that is checked before the archive is opened. A new budget
 * is then filled with the figures given and saved as a whole in place of the old one. The save
 * comes last, so a bad figure leaves the stored budget as it was.
 */
#include "JobBudgetCommand.h"

#include "Archive.h"
#include "CliSupport.h"
#include "JobPlacementOptions.h"
#include "JobTraceStore.h"

#include <QCommandLineParser>

namespace {

// A figure of 0 or more (above 0 for one figure a link), the option named
// when it is none.
double Figure(const QCommandLineParser &parser, const QString &option, bool aboveZero)
{
    // The text is kept as typed for the message and trimmed for the number alone, so " 0.4" is
    // read as 0.4.
    const QString text = parser.value(option);
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !(value >= 0) || (aboveZero && value == 0))
        throw EUsageError(QStringLiteral("--%1: \"%2\" is not a number %3")
                              .arg(option, text, aboveZero ? QStringLiteral("above 0") : QStringLiteral("of 0 or more")));
    return value;
}

} // namespace

int RunJobBudget(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sets the job's link budget: what a traced fibre may lose end to end, from either end, as the link report "
        "(links.pdf and the sheet Links of the as-built package) judges it. Either one figure for every link "
        "(--link), or parts added up per link: dB per km of the fibre's length as its trace measured it (--per-km), "
        "dB per splice along it (--per-splice) and its connectors (--connectors 2x0.5: a count times dB each, or "
        "--connectors 1.2: dB in all); parts not given count 0, and the parts given replace the budget before. "
        "--none forgets it. Without options, prints the budget in force."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions(
        {{QStringLiteral("link"), QStringLiteral("One figure for every link, in dB."), QStringLiteral("DB")},
         {QStringLiteral("per-km"), QStringLiteral("dB per km of fibre."), QStringLiteral("DB")},
         {QStringLiteral("per-splice"), QStringLiteral("dB per splice along the fibre."), QStringLiteral("DB")},
         {QStringLiteral("connectors"), QStringLiteral("The connectors: a count times dB each, or dB in all."),
          QStringLiteral("NxDB|DB")},
         {QStringLiteral("none"), QStringLiteral("No link budget.")}});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    const bool link = parser.isSet(QStringLiteral("link"));
    const bool none = parser.isSet(QStringLiteral("none"));
    const bool parts = parser.isSet(QStringLiteral("per-km")) || parser.isSet(QStringLiteral("per-splice")) ||
                       parser.isSet(QStringLiteral("connectors"));
    // The parts count as one group however many of them are given: --per-km with --connectors adds
    // up to 1 and is allowed, --link with --per-km adds up to 2 and is refused.
    if (int(link) + int(none) + int(parts) > 1)
        throw EUsageError(QStringLiteral("job budget: give --link, or the parts (--per-km, --per-splice, "
                                         "--connectors), or --none; not more than one of these"));

    TArchive archive(JobArchiveSettings());
    // Without options the command only reads: it prints the stored budget and returns before
    // anything is written.
    if (!link && !none && !parts) {
        WriteOut(QStringLiteral("Job %1: link budget %2.\n").arg(job, ReadJobOtdr(archive.Connection(), job).budget.Text()));
        return kExitSuccess;
    }
    // Starts from an untouched budget, not from the stored one, so a part that is not given is not
    // carried over from before. With --none the branches below are all skipped and this untouched
    // budget is what gets saved.
    TLinkBudget budget;
    if (link)
        budget.linkDb = Figure(parser, QStringLiteral("link"), true);
    if (parser.isSet(QStringLiteral("per-km")))
        budget.perKmDb = Figure(parser, QStringLiteral("per-km"), false);
    if (parser.isSet(QStringLiteral("per-splice")))
        budget.perSpliceDb = Figure(parser, QStringLiteral("per-splice"), false);
    if (parser.isSet(QStringLiteral("connectors"))) {
        try {
            // Writes its result straight into the budget. "2x0.5" stands for two connectors of 0.5
            // dB, 1 dB together. Its error does not carry the option's name, so the catch puts it
            // in front.
            ParseConnectors(parser.value(QStringLiteral("connectors")), budget);
        } catch (const EAppError &e) {
            throw EUsageError(QStringLiteral("--connectors: ") + e.message());
        }
    }
    TJobTraceStore(archive.Connection()).SetLinkBudget(job, budget);
    WriteOut(QStringLiteral("Job %1: link budget %2.\n").arg(job, budget.Text()));
    return kExitSuccess;
}

// fusionsplicer job undo|rename|delete|set: putting a job right, without
// the window (src/jobs/JobAdmin.h).
#include "JobAdminCommands.h"

#include "Archive.h"
#include "CliSupport.h"
#include "JobAdmin.h"
#include "JobOtdrCommands.h"
#include "JobPlacementOptions.h"
#include "JobTraceStore.h"

#include <QCommandLineParser>
#include <QDateTime>

namespace {

// A limit of the command line: a number above 0, or "none"; nullopt
// outside when the option is not given.
TLimitEdit LimitEditOption(const QCommandLineParser &parser, const QString &name)
{
    // There are three answers, hence the two levels of optional: not given leaves the limit alone,
    // "none" is given but holds no number and takes the limit away, and 0.1 sets 0.1. Testing the
    // outer level tells whether the user asked for a change.
    if (!parser.isSet(name))
        return std::nullopt;
    // NumberOrNone is handed the value without the option's name, so its error is thrown again as
    // a usage error that says which of the two limits was wrong.
    try {
        return NumberOrNone(parser.value(name), true);
    } catch (const EAppError &e) {
        throw EUsageError(QStringLiteral("--%1: %2").arg(name, e.message()));
    }
}

// RunJobSet words the new limit and the old one through this same call, so that both halves of its
// message read alike.
QString LimitText(const TAcceptanceLimit &limit)
{
    return AcceptanceLimitText(limit, QStringLiteral("the records' own limits"));
}

} // namespace

int RunJobUndo(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Undoes the job's last action: a whole fetch, a whole \"job place\" or \"job unplace\", or what the window "
        "placed at once. Run again, it undoes the action before it. The ledger keeps the action and the undo; "
        "exits 1 when nothing is left to undo."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    TArchive archive(JobArchiveSettings());
    // The command names the job and not the action: UndoLastBatch finds the batch itself and
    // returns it, for the message. A batch is the set of events that share one key, as
    // RunJobUnplace gives a single key to the files of one run.
    const std::optional<TJobBatch> undone = TJobAdmin(archive.Connection()).UndoLastBatch(job);
    // Nothing left to undo comes back as an empty result, not as an exception. The exit status
    // then differs from a successful undo, so a script that repeats the command can tell when to
    // stop.
    if (!undone) {
        PrintError(QStringLiteral("The job \"%1\" has nothing left to undo.").arg(job));
        return kExitFailure;
    }
    WriteOut(QStringLiteral("undid %1\n").arg(BatchText(*undone)));
    return kExitSuccess;
}

int RunJobRename(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Gives the job another name, one no other job has (whatever the case). Its plan, ledger and traces stay with "
        "it; the archive keeps who renamed it and when. On a team server, the office's."));
    parser.addPositionalArgument(QStringLiteral("OLD"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("NEW"), QStringLiteral("Its new name."));
    if (!ParseCommand(parser, arguments, 2, 2))
        return kExitSuccess;
    // Blanks around the new name are dropped, and the trimmed text is used both for the renaming
    // and for the message. The old name is passed on as it was typed.
    const QString newName = parser.positionalArguments().at(1).trimmed();
    TArchive archive(JobArchiveSettings());
    // Rename returns the old name, and the message prints that one rather than the argument.
    const QString old = TJobAdmin(archive.Connection()).Rename(parser.positionalArguments().at(0), newName);
    WriteOut(QStringLiteral("Job \"%1\" is named \"%2\" now.\n").arg(old, newName));
    return kExitSuccess;
}

int RunJobDelete(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Deletes a job nothing is placed in (one made by mistake): it is no longer listed, opened or placed into, and "
        "its name is free again. The archive keeps it as retired, with who deleted it and when. On a team server, "
        "the office's."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    // The settings stay in a variable of their own because the message needs them again, to say
    // which archive the job was deleted from.
    const TArchiveSettings settings = JobArchiveSettings();
    TArchive archive(settings);
    const QString name = TJobAdmin(archive.Connection()).Retire(parser.positionalArguments().first());
    WriteOut(QStringLiteral("Job \"%1\" deleted from %2 (kept there as retired).\n").arg(name, settings.Describe()));
    return kExitSuccess;
}

// Makes up to three separate changes in a fixed order: the acceptance limits, the customer and
// reference, the OTDR limit. Each is reported as soon as its call returns. A call that throws ends
// the command there, so the changes after it are not tried, while the lines printed before it
// stand.
int RunJobSet(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Changes a job's settings. --limit-loss (dB) and --limit-angle (degrees): the acceptance limits the customer "
        "demands (none: the records' own limits); every splice placed is judged again by them, and the archive keeps "
        "who changed them, when, and what they were. --otdr-limit: the largest two-way average OTDR loss a splice "
        "may have at any wavelength, in dB (none: no OTDR limit). --customer and --reference: whom the job is for and "
        "the customer's reference for it, on the as-built package's cover sheet (\"\" clears one); kept as the "
        "limits are. On a team server, the limits, customer and reference are the office's."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOptions({{QStringLiteral("limit-loss"), QStringLiteral("The largest splice loss accepted, in dB."),
                        QStringLiteral("DB|none")},
                       {QStringLiteral("limit-angle"), QStringLiteral("The largest cleave angle accepted, in degrees."),
                        QStringLiteral("DEG|none")},
                       {QStringLiteral("customer"), QStringLiteral("Whom the job is for."), QStringLiteral("TEXT")},
                       {QStringLiteral("reference"), QStringLiteral("The customer's reference (order, project)."),
                        QStringLiteral("TEXT")}});
    AddOtdrLimitOption(parser);
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    // The flag is needed beside the value: an empty OTDR limit means "none", so the value by
    // itself could not tell "--otdr-limit none" from an option that was not given.
    const bool otdr = parser.isSet(QStringLiteral("otdr-limit"));
    // Both acceptance limits are read before the archive is opened, so a bad number in either
    // stops the command with nothing changed.
    const TLimitEdit loss = LimitEditOption(parser, QStringLiteral("limit-loss"));
    const TLimitEdit angle = LimitEditOption(parser, QStringLiteral("limit-angle"));
    // Keeps "not given" apart from "given empty". Without --customer the result holds nothing and
    // the customer stays as it is; with --customer "" it holds an empty text, which clears the
    // customer.
    const auto text = [&parser](const char *name) -> std::optional<QString> {
        if (!parser.isSet(QLatin1String(name)))
            return std::nullopt;
        return parser.value(QLatin1String(name));
    };
    const std::optional<QString> customer = text("customer"), reference = text("reference");
    // The tests ask whether an option was given, not whether its value is empty: "--limit-loss
    // none" and "--reference \"\"" both count as something to set and get past this line.
    if (!otdr && !loss && !angle && !customer && !reference)
        throw EUsageError(QStringLiteral("job set: nothing to set: give --limit-loss, --limit-angle, --otdr-limit, "
                                         "--customer or --reference"));
    const QString job = parser.positionalArguments().first();
    TArchive archive(JobArchiveSettings());
    // One call takes both limits, so that giving both is one change with one before and one after.
    // The limit that was not given goes along as an empty edit.
    if (loss || angle) {
        const TJobLimitChange change = TJobAdmin(archive.Connection()).SetLimits(job, loss, angle);
        WriteOut(QStringLiteral("Job %1: judged by %2 (was %3); every placement judged again.\n")
                     .arg(job, LimitText(change.after), LimitText(change.before)));
    }
    // The customer and the reference also go together, the one not given as an empty optional. The
    // message is worded from what the call returns, not from the options.
    if (customer || reference) {
        const TJobCustomerChange change = TJobAdmin(archive.Connection()).SetCustomer(job, customer, reference);
        WriteOut(QStringLiteral("Job %1: %2.\n").arg(job, CustomerText(change.customer, change.reference)));
    }
    if (otdr) {
        const std::optional<double> limit = OtdrLimitOption(parser);
        // An empty limit is stored too: that is how "none" takes away an OTDR limit set earlier.
        TJobTraceStore(archive.Connection()).SetOtdrLimit(job, limit);
        WriteOut(limit ? QStringLiteral("Job %1: OTDR limit %2 dB.\n").arg(job, QString::number(*limit))
                       : QStringLiteral("Job %1: no OTDR limit.\n").arg(job));
    }
    return kExitSuccess;
}

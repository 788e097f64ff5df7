/*
 * Turns command-line options into a request to place splice records in a job, and tests the first
 * position before it is used. AddPlacementOptions declares the options before parsing, and
 * PlacementRequestOf reads them afterwards into a TPlacementRequest. LoadFirstPlacement takes that
 * request together with archive settings, such as those from JobArchiveSettings, loads the job and
 * its state, and returns them with the first point. Options that are missing or do not fit
 * together raise EUsageError, while a disabled archive or a refused position raises EAppError.
 * Nothing is kept here between calls.
 */
#include "JobPlacementOptions.h"

#include "CliSupport.h"
#include "JobDefinitionLoad.h"
#include "JobPlacingState.h"
#include "JobStore.h"
#include "PlanFile.h"
#include "UAddrDef.h"

#include <QCommandLineParser>
#include <QDir>

// Commands that get the job in another way pass withJob as false, and --job is then not an option
// they accept. PlacementRequestOf never reads --job, so a caller that declares it must fetch the
// value itself.
void AddPlacementOptions(QCommandLineParser &parser, bool withJob)
{
    if (withJob)
        parser.addOption({QStringLiteral("job"), QStringLiteral("Place every record saved in this job (see \"%1 job\").")
                                                     .arg(kCliName),
                          QStringLiteral("NAME")});
    // The limits in the help texts come from kMaxPlanNumber, the constant PlacementRequestOf
    // checks against, so help and check cannot drift apart. The option names are repeated as plain
    // text there, and a renamed option must be changed in both places.
    parser.addOptions({
        {QStringLiteral("closure"), QStringLiteral("The closure of the first record's position."), QStringLiteral("C")},
        {QStringLiteral("tray"), QStringLiteral("Its tray, 1 to %1.").arg(kMaxPlanNumber), QStringLiteral("T")},
        {QStringLiteral("slot"), QStringLiteral("Its slot, 1 to %1; the next records take the next slots that need a "
                                                "splice.").arg(kMaxPlanNumber),
         QStringLiteral("S")},
        {QStringLiteral("cable-a"), QStringLiteral("Without a plan: the first record's cable on side A."),
         QStringLiteral("A")},
        {QStringLiteral("fibre-a"), QStringLiteral("... its fibre there; the next records take the next fibres."),
         QStringLiteral("N")},
        {QStringLiteral("cable-b"), QStringLiteral("... the cable on side B."), QStringLiteral("B")},
        {QStringLiteral("fibre-b"), QStringLiteral("... its fibre there."), QStringLiteral("M")},
        {QStringLiteral("advance"),
         QStringLiteral("on-pass: after a failed splice the next record goes to the same position (a re-splice); "
                        "always: every record moves on (default: Advance under [Job], else on-pass)."),
         QStringLiteral("on-pass|always")},
        {QStringLiteral("extra"), QStringLiteral("Records may go where the plan has no splice (a closure, tray or slot "
                                                 "it does not hold), and past its last splice.")},
        {QStringLiteral("resplice"), QStringLiteral("The first position may hold a passed splice: this is a "
                                                    "deliberate re-splice.")},
        {QStringLiteral("technician"), QStringLiteral("Who splices (default: Technician under [Job], else the login "
                                                      "name)."),
         QStringLiteral("NAME")},
        {QStringLiteral("splicer"), QStringLiteral("The splicer's name (default: SplicerName under [Job] for its port, "
                                                   "else the port's USB serial number)."),
         QStringLiteral("NAME")},
    });
}

// The one way the job commands here get their archive settings: a caller that receives them knows
// the archive is switched on and that Check raised no error.
TArchiveSettings JobArchiveSettings()
{
    const TArchiveSettings settings = TArchiveSettings::Load();
    // Tested before Check, so a user whose archive is off is told which setting to change instead
    // of hearing about some other setting of an archive not in use.
    if (!settings.enabled)
        throw EAppError(QStringLiteral("Jobs need the archive, which is off (Enabled under [Archive] in %1).")
                            .arg(QDir::toNativeSeparators(SettingsFilePath())));
    settings.Check();
    return settings;
}

// Reads the options in order of need: position, fibres, then rules. It works on the parser and the
// stored advance setting alone; whether the position suits the job is left to LoadFirstPlacement.
// The command name serves only to start the error messages.
TPlacementRequest PlacementRequestOf(const QCommandLineParser &parser, const QString &command)
{
    TPlacementRequest request;
    TJobPosition &position = request.position;
    position.closure = parser.value(QStringLiteral("closure")).trimmed();
    if (position.closure.isEmpty())
        throw EUsageError(QStringLiteral("%1: --closure is missing").arg(command));
    CheckJobName(QStringLiteral("closure"), position.closure);
    // Tested with isSet because the fallback 0 given to IntOption below is no valid tray or slot
    // and must not end up in the request.
    if (!parser.isSet(QStringLiteral("tray")) || !parser.isSet(QStringLiteral("slot")))
        throw EUsageError(QStringLiteral("%1: --tray and --slot are needed with --closure").arg(command));
    position.tray = IntOption(parser, QStringLiteral("tray"), 1, kMaxPlanNumber, 0);
    position.slot = IntOption(parser, QStringLiteral("slot"), 1, kMaxPlanNumber, 0);
    const QStringList fibreOptions{QStringLiteral("cable-a"), QStringLiteral("fibre-a"), QStringLiteral("cable-b"),
                                   QStringLiteral("fibre-b")};
    // Counts how many of the four fibre options are present. Only 0 and 4 are accepted: --cable-a
    // and --fibre-a alone give 2 and are refused, since a splice needs both of its sides.
    int given = 0;
    for (const QString &option : fibreOptions)
        given += parser.isSet(option) ? 1 : 0;
    if (given != 0 && given != fibreOptions.size())
        throw EUsageError(QStringLiteral("%1: give all four of --cable-a, --fibre-a, --cable-b and --fibre-b, or none")
                              .arg(command));
    // With no fibre options the request keeps its default fibres, which PlacementPointAt later
    // receives unchanged.
    if (given) {
        request.fibres.cableA = parser.value(QStringLiteral("cable-a")).trimmed();
        request.fibres.cableB = parser.value(QStringLiteral("cable-b")).trimmed();
        request.fibres.fibreA = IntOption(parser, QStringLiteral("fibre-a"), 1, kMaxPlanNumber, 0);
        request.fibres.fibreB = IntOption(parser, QStringLiteral("fibre-b"), 1, kMaxPlanNumber, 0);
        CheckJobName(QStringLiteral("cable"), request.fibres.cableA);
        CheckJobName(QStringLiteral("cable"), request.fibres.cableB);
    }
    // A reference into the request, so everything set through it is part of what is returned.
    TPlacingRules &rules = request.rules;
    if (parser.isSet(QStringLiteral("advance"))) {
        const QString text = parser.value(QStringLiteral("advance"));
        const std::optional<AdvanceRule> rule = AdvanceRuleOf(text);
        if (!rule)
            throw EUsageError(QStringLiteral("%1: --advance \"%2\" is neither on-pass nor always").arg(command, text));
        rules.advance = *rule;
    } else {
        // The stored setting is consulted only when the option is absent, so --advance on the
        // command line wins.
        rules.advance = JobAdvance();
    }
    rules.extra = parser.isSet(QStringLiteral("extra"));
    rules.resplice = parser.isSet(QStringLiteral("resplice"));
    // Handles both names with the same code by pairing each option with a pointer to the field it
    // fills. An option that is absent leaves its field untouched, so a later step can still tell
    // that no name was given.
    for (const auto &[option, value] : {std::pair{QStringLiteral("technician"), &rules.technician},
                                        std::pair{QStringLiteral("splicer"), &rules.splicer}}) {
        if (!parser.isSet(option))
            continue;
        *value = parser.value(option).trimmed();
        // A name given as blank is refused, because it would otherwise look the same as one that
        // was left out.
        if (value->isEmpty())
            throw EUsageError(QStringLiteral("%1: --%2 is empty").arg(command, option));
    }
    return request;
}

// Loads the definition first, then the placing state, then works out the point and checks it. Each
// step uses results of the ones before, so the order must stay.
TFirstPlacement LoadFirstPlacement(const TArchiveSettings &settings, const QString &job,
                                   const TPlacementRequest &request)
{
    QString note;
    TFirstPlacement first;
    first.job = LoadJobDefinition(settings, job, &note);
    // Recorded now because the same note variable is handed to the second load. A note from the
    // first load does not stop the command: it is printed as a warning, and its presence is passed
    // to LoadPlacingState as a false last argument.
    const bool away = !note.isEmpty();
    if (away)
        PrintError(QStringLiteral("warning: %1").arg(note));
    first.state = LoadPlacingState(settings, job, &note, !away);
    if (!note.isEmpty())
        PrintError(QStringLiteral("warning: %1").arg(note));
    // The check below reads its position from this point, not from the request, so the point has
    // to be set first.
    first.point = PlacementPointAt(first.job, request.position, request.fibres);
    try {
        // Only a refusal the user can override is caught. It is thrown again with the option that
        // lifts it: a refusal that needs Extra names --extra, any other names --resplice. Other
        // errors pass through with their own text.
        CheckPlacementPosition(first.job, first.state, first.point.position, request.rules);
    } catch (const EPlacementRefused &refused) {
        throw EAppError(QStringLiteral("%1 Give %2 to place there all the same; nothing was done.")
                            .arg(refused.message(), refused.NeedsWhat() == EPlacementRefused::Needs::Extra
                                                        ? QStringLiteral("--extra")
                                                        : QStringLiteral("--resplice")));
    }
    return first;
}

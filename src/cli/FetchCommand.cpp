// fusionsplicer fetch: the window's "Get data" without the window.
#include "Commands.h"

#include "CliSupport.h"
#include "CommSettingsFile.h"
#include "FetchHost.h"
#include "JobSettings.h"
#include "JobPlacementOptions.h"
#include "JobPlacingState.h"
#include "RecordFolderOption.h"
#include "UAddrDef.h"

#include <QCommandLineParser>
#include <QDir>

#include <climits>
#include <optional>
#include <cstdlib>
#include <csignal>

namespace {

// The port's name: the option, else the settings file's.
QString PortOf(const QCommandLineParser &parser)
{
    const QString port =
        parser.isSet(QStringLiteral("port")) ? parser.value(QStringLiteral("port")) : TStoredComm::Read().device;
    if (port.isEmpty())
        throw EUsageError(QStringLiteral("fetch: no port given: use --port DEV, or set CommDev under [Comm] in %1")
                              .arg(QDir::toNativeSeparators(SettingsFilePath())));
    return port;
}

// The baud rate: the option, else the settings file's, else the window's
// default.
int BaudOf(const QCommandLineParser &parser)
{
    if (parser.isSet(QStringLiteral("baud")))
        return IntOption(parser, QStringLiteral("baud"), 1, INT_MAX, 0);
    const TStoredComm stored = TStoredComm::Read();
    try {
        const int baud = stored.Baud();
        if (baud > 0)
            return baud;
    } catch (const EConvertError &) {
    }
    throw EAppError(QStringLiteral("The baud rate \"%1\" in %2 is not valid: give one with --baud, or mend Baud under [Comm]")
                        .arg(stored.baudText, QDir::toNativeSeparators(SettingsFilePath())));
}

TTransferSettings PacingOf(const QCommandLineParser &parser)
{
    using S = TTransferSettings;
    S settings = S::Read();
    settings.RequestGapMs = IntOption(parser, QStringLiteral("gap"), 0, S::kMaxRequestGapMs, settings.RequestGapMs);
    settings.OpenPauseMs = IntOption(parser, QStringLiteral("pause"), 0, S::kMaxOpenPauseMs, settings.OpenPauseMs);
    settings.AnswerTimeoutS = IntOption(parser, QStringLiteral("timeout"), S::kMinAnswerTimeoutS, S::kMaxAnswerTimeoutS,
                                        settings.AnswerTimeoutS);
    if (parser.isSet(QStringLiteral("skip-saved")))
        settings.SkipSaved = true;
    return settings;
}

} // namespace

int RunFetch(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Fetches every record the splicer holds and saves each as a file, as \"Get data\" does in the "
                       "window. The path of each saved file is written to standard output. Every saved record also goes "
                       "into the archive (section [Archive]); an archive that cannot be used is a warning on standard "
                       "error, and the files are kept all the same. With --job, each saved record is also placed in "
                       "that job, the first at the position given and each next one at the next position that still "
                       "needs a splice; a failed splice is made again at the same position (--advance on-pass). A "
                       "record the job holds already stays where it is, one another job holds is not placed, and "
                       "what was placed is said on standard error. Options not given are taken from the settings file %1.")
            .arg(QDir::toNativeSeparators(SettingsFilePath())));
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Serial device of the splicer (CommDev)."), QStringLiteral("DEV")},
        {QStringLiteral("baud"), QStringLiteral("Baud rate (Baud; default %1).").arg(kDefaultBaud), QStringLiteral("N")},
        {QStringLiteral("out"), QStringLiteral("Folder for the record files (default: the window's record folder)."),
         QStringLiteral("DIR")},
        {QStringLiteral("skip-saved"), QStringLiteral("Do not fetch records whose complete file is already there.")},
        {QStringLiteral("gap"), QStringLiteral("Wait between an answer and the next request, 0 to 5000 ms (RequestGapMs)."),
         QStringLiteral("MS")},
        {QStringLiteral("pause"), QStringLiteral("Wait after opening the port, 0 to 5000 ms (OpenPauseMs)."),
         QStringLiteral("MS")},
        {QStringLiteral("timeout"),
         QStringLiteral("Silence before a request is sent again, 1 to 120 s; a second silence fails (AnswerTimeoutS)."),
         QStringLiteral("S")},
    });
    AddPlacementOptions(parser, true);
    if (!ParseCommand(parser, arguments, 0, 0))
        return kExitSuccess;
    // Read before the splicer is asked anything: a job that cannot be
    // placed in stops the fetch before it starts.
    std::optional<TFirstPlacement> placement;
    TPlacementRequest request;
    if (parser.isSet(QStringLiteral("job"))) {
        request = PlacementRequestOf(parser, QStringLiteral("fetch"));
        // The splicer of the port read, not of the settings' port.
        request.rules.splicer = JobSplicerOfPort(PortOf(parser), request.rules.splicer);
        request.rules.splicerKnown = true;
        placement = LoadFirstPlacement(JobArchiveSettings(), parser.value(QStringLiteral("job")), request);
    } else {
        for (const char *option : {"closure", "advance", "extra", "resplice", "technician", "splicer"})
            if (parser.isSet(QLatin1String(option)))
                throw EUsageError(QStringLiteral("fetch: --%1 is for placing records in a job: give --job too")
                                      .arg(QLatin1String(option)));
    }

    TFetchJob job;
    job.port = PortOf(parser);
    job.baud = BaudOf(parser);
    job.settings = PacingOf(parser);
    const bool interactive = StandardErrorIsTerminal();
    if (parser.isSet(QStringLiteral("out"))) {
        job.downloadDir = MadeFolder(parser.value(QStringLiteral("out")));
    } else {
        job.downloadDir = DefaultRecordFolder();
        if (!QFileInfo(job.downloadDir).isDir())
            throw EAppError(QStringLiteral("Cannot make the record folder %1").arg(QDir::toNativeSeparators(job.downloadDir)));
    }
    // A closed output (a script's "| head -1") must not end the transfer:
    // the records go on being fetched, saved and archived, and the end says
    // the output could not be written.
    std::signal(SIGPIPE, SIG_IGN);
    TFetchArchive archive;
    if (placement)
        archive.PlaceInJob(placement->job, placement->point, placement->state, request.rules);
    int status = kExitFailure;
    {
        TFetchHost host(job, interactive, archive);
        status = host.Run();
    }
    // The files decide the exit status; the archive only warns.
    archive.Finish(interactive);
    if (placement)
        KeepPlacingState(JobArchiveSettings(), placement->job.name, archive.Placer().State());
    // Standard output lists the files saved; what was placed is said apart.
    if (placement)
        PrintError(archive.Placer().RunText(placement->job.name, archive.Tally().Text()));
    if (archive.Abandoned()) {
        // The archive writer still hangs on a server that does not answer;
        // what it held is in the local queue or the journal. The process
        // ends now instead of waiting for it.
        std::_Exit(FinishOutput(status));
    }
    return status;
}

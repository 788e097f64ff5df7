// fusionsplicer job photo|photos: a job's photos of its closures and trays,
// without the window.
#include "JobPhotoCommands.h"

#include "Archive.h"
#include "CliSupport.h"
#include "JobPhotos.h"
#include "JobPlacementOptions.h"
#include "UAddrDef.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>

#include <climits>

namespace {

// Puts a visible mark in an empty column, so that a line never shows two tabs in a row for a
// missing time or position.
QString Dash(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("-") : text;
}

// "C1 T2" or "C1".
QString PlaceText(const TJobPhoto &p)
{
    // Tray 0 means the photo shows the closure as a whole, so only trays above 0 are added to the
    // name.
    return p.tray > 0 ? QStringLiteral("%1 %2").arg(p.closure, p.TrayText()) : p.closure;
}

} // namespace

// Checks the options, passes all files to the photo store in one call and reports from the list it
// returns. A failed file is an entry in that list, not an end to the run.
int RunJobPhoto(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Adds photos (JPEG or PNG, told by their content) of a closure, or of one of its trays, to the job: each file "
        "kept once per job however often it is added, with the time it was taken and the GPS position where its "
        "camera wrote them (EXIF), a thumbnail, and who added it, when and from which PC. Prints what became of each "
        "file. A file that is no JPEG or PNG, or cannot be read, is named; nothing of it is stored and the rest go on "
        "(exit status 1)."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Photos."), QStringLiteral("FILE..."));
    parser.addOptions({{QStringLiteral("closure"), QStringLiteral("The job's closure they show."), QStringLiteral("C")},
                       {QStringLiteral("tray"), QStringLiteral("The closure's tray they show."), QStringLiteral("T")}});
    if (!ParseCommand(parser, arguments, 2, INT_MAX))
        return kExitSuccess;
    QStringList files = parser.positionalArguments();
    const QString job = files.takeFirst();
    TPhotoAddOptions options;
    options.closure = parser.value(QStringLiteral("closure")).trimmed();
    // The parser cannot make an option compulsory, so it is done here. Because the value is
    // trimmed first, --closure " " is refused like a missing one, and this happens before the
    // archive is opened.
    if (options.closure.isEmpty())
        throw EUsageError(QStringLiteral("--closure: give the closure the photos show"));
    // Accepts 1 to 9999; the fallback 0 lies outside that range and is what PlaceText reads as no
    // tray.
    options.tray = IntOption(parser, QStringLiteral("tray"), 1, 9999, 0);
    TArchive archive(JobArchiveSettings());
    const bool terminal = StandardErrorIsTerminal();
    // The counter is wanted only on a terminal. The callback must be set before Add is called,
    // since the options go in with that call.
    if (terminal)
        options.progress = [](qint64 done, qint64 total) {
            ShowProgressLine(QStringLiteral("%1 of %2 photos").arg(CountText(done), CountText(total)));
        };
    const QList<TPhotoAdded> added = TJobPhotoStore(archive.Connection()).Add(job, files, options);
    // Ends the counter before the first result line is written.
    if (terminal)
        ShowProgressLine({});
    bool failed = false;
    for (const TPhotoAdded &a : added) {
        if (a.outcome == PhotoAddOutcome::Failed) {
            PrintError(a.error);
            failed = true;
            // A failed entry has only its error to show, so the photo's fields are not read for
            // it.
            continue;
        }
        const TJobPhoto &p = a.photo;
        // Writes five tab-separated columns: outcome, path, place, time taken and GPS position.
        // The last two often have no value, and Dash keeps their columns filled.
        WriteOut(QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                     .arg(a.outcome == PhotoAddOutcome::Stored ? QStringLiteral("stored") : QStringLiteral("held already"),
                          QDir::toNativeSeparators(a.path), PlaceText(p), Dash(p.takenAt), Dash(p.PositionText())));
    }
    PrintNote(PhotoAddText(added));
    // One failed file is enough for a failure status, even if the rest were stored, so a script
    // can notice it.
    return failed ? kExitFailure : kExitSuccess;
}

// Only reads: the photos are fetched as one list and printed in the order they arrive.
int RunJobPhotos(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Lists the job's photos, one a line, separated by tabs: number, closure and tray, file name, format, size in "
        "bytes, when it was taken (the camera's clock; \"-\" where it wrote none), its GPS position (latitude, "
        "longitude; \"-\"), who added it, from which PC and when (UTC)."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    parser.addOption({QStringLiteral("closure"), QStringLiteral("One closure only."), QStringLiteral("C")});
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    TArchive archive(JobArchiveSettings());
    // Without --closure the parser returns an empty text, and that is what is passed on as the
    // closure.
    const QList<TJobPhoto> photos = ReadJobPhotos(archive.Connection(), parser.positionalArguments().first(), false,
                                                  parser.value(QStringLiteral("closure")));
    // Nine placeholders give ten columns, because the last one receives the PC and the time it was
    // added, joined by a tab. That time is UTC and ends in Z, while the time taken is printed as
    // stored, with no conversion.
    for (const TJobPhoto &p : photos)
        WriteOut(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9\n")
                     .arg(p.id)
                     .arg(PlaceText(p), p.fileName, p.format)
                     .arg(p.size)
                     .arg(Dash(p.takenAt), Dash(p.PositionText()), p.addedBy,
                          p.addedPc + QLatin1Char('\t')
                              + QDateTime::fromMSecsSinceEpoch(p.addedAtMs, Qt::UTC).toString(Qt::ISODate)));
    return kExitSuccess;
}

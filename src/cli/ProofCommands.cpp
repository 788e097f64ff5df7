// fusionsplicer job verify NAME, and fusionsplicer package verify PATH.
#include "ProofCommands.h"

#include "Archive.h"
#include "CliSupport.h"
#include "Commands.h"
#include "JobPlacementOptions.h"
#include "JobVerify.h"
#include "PackageVerify.h"
#include "SubCommands.h"
#include "UAddrDef.h"

#include <QCommandLineParser>
#include <QDir>

namespace {

// The findings on standard output, a line each, and the count as the
// failure's message.
int Findings(const QStringList &findings, const QString &summary)
{
    // Findings go to standard output and the summary through PrintError, so the list can be
    // redirected without the summary mixed in. The failure is returned as an exit code, not
    // thrown, because the check itself ran to its end.
    for (const QString &finding : findings)
        WriteOut(finding + QLatin1Char('\n'));
    PrintError(summary);
    return kExitFailure;
}

// Needs only the path: no archive settings are loaded, so a package can be checked on a machine
// that has no archive set up.
int RunPackageVerify(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Proves an as-built package (a folder, or the .zip) without the archive: every file that "
                       "MANIFEST.sha256 lists is there and unchanged, and no other file is; splice-matrix.csv is "
                       "folded again from the package's own ledger.csv and records/ and every row that disagrees is "
                       "named. Prints each finding, a line each, and exits with 1 when there is any; else prints one "
                       "line starting with \"ok:\"."));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("The package: a folder or a .zip."));
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString path = parser.positionalArguments().first();
    const TPackageVerifyResult result = VerifyPackage(path);
    // An empty list of findings is the one condition for success. Both texts go in through a
    // single arg call, which replaces the markers in one pass, so a path that happens to contain
    // "%2" is left as it is.
    if (!result.findings.isEmpty())
        return Findings(result.findings, QStringLiteral("the package %1 does not prove itself: %2")
                                             .arg(QDir::toNativeSeparators(path),
                                                  Counted(result.findings.size(), "finding", "findings")));
    WriteOut(PackageVerifiedText(path, result) + QLatin1Char('\n'));
    return kExitSuccess;
}

} // namespace

// Works like RunPackageVerify, but compares within the archive, so the archive must be configured
// and reachable. Exceptions from opening it pass to the caller and are separate from the
// differences reported here.
int RunJobVerify(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Recomputes every placement of the job from its ledger (the events, only ever added to) and the "
                       "archived records, and compares what the archive stores for the status views and the package "
                       "(job_placements: position, fibres, record, its fields and judgement, the newest attempt at "
                       "each position, technician, splicer, PC, time). Prints each difference, a line each, and exits "
                       "with 1 when there is any; else prints one line starting with \"ok:\"."));
    parser.addPositionalArgument(QStringLiteral("NAME"), QStringLiteral("The job."));
    if (!ParseCommand(parser, arguments, 1, 1))
        return kExitSuccess;
    const QString job = parser.positionalArguments().first();
    // Stays open to the end of the function, since the failure message below asks the connection
    // once more for its place.
    TArchive archive(JobArchiveSettings());
    const TJobVerifyResult result = VerifyJob(archive.Connection(), job);
    // Any difference at all makes the command fail. The message names the job, the count and the
    // archive, so that someone with several archives can tell which one was compared. As above,
    // one arg call fills all three markers, and a job name with a percent sign in it does no harm.
    if (!result.differences.isEmpty())
        return Findings(result.differences,
                        QStringLiteral("job %1: %2 between the stored figures and what the ledger and the records add "
                                       "up to in %3")
                            .arg(job, Counted(result.differences.size(), "difference", "differences"),
                                 archive.Connection().Where()));
    // Reached only with no differences; the line end is added here because the text comes without
    // one.
    WriteOut(JobVerifiedText(job, result) + QLatin1Char('\n'));
    return kExitSuccess;
}

// The first word after "package" picks the row, and its function does the rest. "job verify" is
// not in this table: RunJobVerify is declared in the header for use from elsewhere.
int RunPackage(const QStringList &arguments)
{
    // Built on the first call and kept. A further package command needs a row here and a function
    // with the same signature as RunPackageVerify.
    static const TSubCommands package{
        QStringLiteral("package"),
        QStringLiteral("As-built packages (\"job export\"), checked without the archive."),
        {
            {"verify", "PATH", "Check a package's manifest and recompute its matrix from its ledger and records.",
             RunPackageVerify},
        }};
    return RunSubCommand(package, arguments);
}

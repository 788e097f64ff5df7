/*
 * Measures what it costs to write one job's package, first as a folder and then as a zip, and
 * prints both against a floor timed in the same process. The floor copies the archived bytes to
 * plain files and then zips that folder, and it has to run first because the package figures are
 * divided by its times. Each output is deleted once it has been timed and, for the package zip,
 * sized. Any failed write ends the process through qFatal, so a printed figure never stands for a
 * half-written floor.
 */
#include "AsBuiltPackageBench.h"

#include "Archive.h"
#include "ArchiveJobSource.h"
#include "BenchFigures.h"
#include "JobTraceStore.h"
#include "PackageWriter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <sys/resource.h>
#include <zip.h>

#include <cstdio>

namespace {

// All three limits are inclusive, and going over one only prints OVER; the run carries on.
constexpr double kTargetMs = 60000;
constexpr double kTargetRatio = 2.0; // of the floor
constexpr double kTargetMiB = 400;

double PeakMiB()
{
    // ru_maxrss is the highest resident size since the process started and never falls, so work
    // done before this benchmark counts too.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

// The floor: the bytes the package holds that it does not make (records,
// OTDR traces, photos), read from the archive as the package reads them and
// written to a folder as plain files.
QStringList CopyArchivedFiles(TArchive &archive, const QString &job, const QString &folder)
{
    TArchiveJobSource source(archive.Connection());
    const QList<TPackageRecord> records = PackageRecords(ReadPositions(source, job));
    // QFile::open creates files but not folders, so these must exist before the first write.
    for (const char *sub : {"/records", "/traces", "/photos"})
        QDir().mkpath(folder + QLatin1String(sub));
    QStringList files;
    // Without append the file is truncated, so a repeated path is replaced. A short write is as
    // fatal as a failed open.
    const auto write = [&](const QString &relative, const QByteArray &bytes, bool append = false) {
        QFile file(folder + QLatin1Char('/') + relative);
        if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(file.fileName()));
    };
    TArchiveRecordBytes(archive.Connection()).Read(records, [&](const TPackageRecord &r, const QByteArray &bytes) {
        write(r.packagePath, bytes);
        files << r.packagePath;
    });
    for (const TJobTrace &trace : source.Otdr(job).traces) {
        files << QStringLiteral("traces/%1.sor").arg(trace.id);
        write(files.last(), ReadTraceBytes(archive.Connection(), job, trace.id));
    }
    for (const TJobPhoto &photo : source.Photos(job)) {
        files << QStringLiteral("photos/%1.jpg").arg(photo.id);
        // The empty write creates or truncates the file, so the chunks below can append to it and
        // a photo without chunks still exists for ZipFolder.
        write(files.last(), {});
        source.PhotoFile(photo.id, [&](const QByteArray &chunk) { write(files.last(), chunk, true); });
    }
    return files;
}

// The floor's zip: those files zipped by the same library, with nothing
// else.
void ZipFolder(const QString &folder, const QStringList &files, const QString &zipPath)
{
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip)
        qFatal("cannot open the zip");
    for (const QString &f : files) {
        // This only notes the path; libzip reads the file in zip_close, so the folder must stay in
        // place until then. The -1 means up to the end of the file.
        zip_source_t *source = zip_source_file(zip, QFile::encodeName(folder + QLatin1Char('/') + f).constData(), 0, -1);
        if (!source || zip_file_add(zip, f.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0)
            qFatal("cannot add %s", qPrintable(f));
    }
    // The compressing and writing happen here. A failed close leaves the handle open, which is why
    // its error text can still be read.
    if (zip_close(zip) < 0)
        qFatal("cannot write the zip: %s", zip_strerror(zip));
}

double Package(TArchive &archive, const QString &job, const QString &target, TPackageResult *result)
{
    TArchiveJobSource source(archive.Connection());
    TArchiveRecordBytes records(archive.Connection());
    QElapsedTimer clock;
    // The clock starts after the readers are built, so only WriteAsBuilt is timed.
    clock.start();
    *result = WriteAsBuilt(source, records, {job, {}, PackageFormat::Package, target});
    return Ms(clock);
}

} // namespace

void MeasureAsBuiltPackage(const TArchiveSettings &settings, const QString &job, const QString &scratch,
                           const char *backend)
{
    TArchive archive(settings);
    const double before = PeakMiB();

    QElapsedTimer clock;
    clock.start();
    const QString floorFolder = scratch + QStringLiteral("/floor");
    const QStringList files = CopyArchivedFiles(archive, job, floorFolder);
    const double copyMs = Ms(clock);
    clock.restart();
    ZipFolder(floorFolder, files, scratch + QStringLiteral("/floor.zip"));
    // The zip's floor includes the copy: 4000 ms of copying and 3000 ms of zipping give 7000 ms,
    // while the folder is held against the 4000 ms alone.
    const double zipMs = copyMs + Ms(clock);
    QDir(floorFolder).removeRecursively();
    QFile::remove(scratch + QStringLiteral("/floor.zip"));

    // Both runs fill this one result, so the counts printed below come from the zip run.
    TPackageResult result;
    const QString folder = scratch + QStringLiteral("/package");
    const double folderMs = Package(archive, job, folder, &result);
    QDir(folder).removeRecursively();
    const QString zip = scratch + QStringLiteral("/package.zip");
    const double asZipMs = Package(archive, job, zip, &result);
    const qint64 zipBytes = QFileInfo(zip).size();
    QFile::remove(zip);
    const double peak = PeakMiB();

    std::printf("%s: as-built package of %lld closures, %lld record files, %lld files, %.0f MiB before zipping\n",
                backend, static_cast<long long>(result.closures), static_cast<long long>(result.records),
                static_cast<long long>(result.files), static_cast<double>(result.bytes) / 1048576.0);
    std::printf("  floor: records, traces and photos copied to a folder %.0f ms; and zipped %.0f ms\n", copyMs, zipMs);
    // Both limits must hold: 50000 ms over a floor of 20000 ms is within the time but 2.5 times
    // the floor, so it prints OVER.
    const auto verdict = [](double ms, double floorMs) {
        return ms <= kTargetMs && ms / floorMs <= kTargetRatio ? "ok" : "OVER";
    };
    std::printf("  as a folder: %.0f ms = %.1f x the floor (target %.1f x and %.0f ms)  %s\n", folderMs,
                folderMs / copyMs, kTargetRatio, kTargetMs, verdict(folderMs, copyMs));
    std::printf("  as a zip:    %.0f ms = %.1f x the floor (target %.1f x and %.0f ms), %.0f MiB  %s\n", asZipMs,
                asZipMs / zipMs, kTargetRatio, kTargetMs, static_cast<double>(zipBytes) / 1048576.0,
                verdict(asZipMs, zipMs));
    // The verdict is on the peak of the whole process, not on the growth since the first reading.
    std::printf("  peak memory of the process: %.0f MiB before, %.0f MiB after both (target %.0f MiB)  %s\n", before,
                peak, kTargetMiB, peak <= kTargetMiB ? "ok" : "OVER");
}

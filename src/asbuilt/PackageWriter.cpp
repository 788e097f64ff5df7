#include "PackageWriter.h"

#include "AppError.h"
#include "AsBuiltPdf.h"
#include "AsBuiltXlsx.h"
#include "JobStatusReport.h"
#include "PackageContent.h"
#include "PackageLedger.h"
#include "PackageNames.h"
#include "PackageParts.h"
#include "UAddrDef.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstdio>

namespace {

const QString kXlsxName = QStringLiteral("splice-matrix.xlsx");
const QString kCsvName = QStringLiteral("splice-matrix.csv");

class TSteps
{
public:
    TSteps(const TPackageOptions &options, qint64 total) : m_options(options), m_total(total) {}
    void Done(const QString &what, qint64 steps = 1)
    {
        m_done += steps;
        Report(what);
    }
    void Report(const QString &what) const
    {
        if (m_options.cancel && m_options.cancel->load())
            throw EPackageCancelled();
        if (m_options.progress)
            m_options.progress(m_done, m_total, what);
    }
    qint64 DoneSoFar() const { return m_done; }
    qint64 Total() const { return m_total; }

private:
    const TPackageOptions &m_options;
    qint64 m_total;
    qint64 m_done = 0;
};

bool IsZip(const QString &target)
{
    return target.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

TPackageResult WritePackage(const TAsBuiltJob &job, const QList<TLedgerEntry> &ledger, TRecordBytesReader &reader,
                            const TPackageRequest &request, const TPackageOptions &options)
{
    const QList<TPackageRecord> records = PackageRecords(job.states);
    const bool zip = IsZip(request.target);
    TPackageStaging::CheckTarget(request.target, zip);
    // Closures, workbook, CSV, records, and zipping as much again.
    const qint64 written = job.closures.size() + 2 + records.size();
    TSteps steps(options, zip ? written * 2 : written);
    steps.Report(QStringLiteral("Reading the job"));

    TPackageStaging staging(request.target);
    TUniqueNames names;
    for (const QString &fixed : {kXlsxName, kCsvName, QString::fromLatin1(kManifestName), QStringLiteral("records"),
                                 QString::fromLatin1(kLedgerName), QString::fromLatin1(kPackageInfoName)})
        names.Reserve(fixed);
    // The closures' PDFs and the workbook are painted on threads of their
    // own while the rest is written (PackageParts.h); they join the package
    // when the records are in.
    TPackageParts parts(options.cancel);
    QHash<QString, QString> partSteps{{kXlsxName, QStringLiteral("Splice matrix workbook")}};
    // The longest part first.
    parts.Start(kXlsxName, [&staging, &job] { WriteAsBuiltXlsx(staging.Path(kXlsxName), job); });
    for (const TAsBuiltClosure &closure : job.closures) {
        const QString file = names.Take(closure.name, QStringLiteral(".pdf"));
        parts.Start(file, [&staging, &job, file, closure = closure.name] {
            WriteAsBuiltPdf(staging.Path(file), job, {closure});
        });
        partSteps.insert(file, QStringLiteral("Closure %1").arg(closure.name));
    }
    staging.WriteFile(kCsvName, JobStatusCsv(job.states));
    steps.Done(QStringLiteral("Splice matrix CSV"));
    // What the matrix is folded from, and what it was read from: `package
    // verify` folds it again from these and records/.
    staging.WriteFile(QString::fromLatin1(kLedgerName), LedgerCsv(ledger));
    staging.WriteFile(QString::fromLatin1(kPackageInfoName),
                      PackageInfoText({job.definition.name, request.closure, job.archive, job.readAtMs,
                                       job.definition.limit, job.definition.HasPlan(), ledger.size()}));

    staging.MakeFolder(QStringLiteral("records"));
    qint64 count = 0;
    reader.Read(records, [&](const TPackageRecord &record, const QByteArray &bytes) {
        staging.WriteFile(record.packagePath, bytes);
        // Progress every so many records: a call per record would cost more
        // than the record.
        if (++count % 100 == 0 || count == records.size())
            steps.Done(QStringLiteral("Records"), count % 100 == 0 ? 100 : count % 100);
    });
    parts.Finish([&](const QString &file) {
        staging.AddWritten(file);
        steps.Done(partSteps.value(file));
    });
    staging.WriteManifest();
    // The last moment a cancel leaves nothing behind.
    steps.Report(QStringLiteral("Manifest"));

    TPackageResult result{QFileInfo(request.target).absoluteFilePath(), staging.FileCount(), records.size(),
                          job.closures.size(), staging.Bytes()};
    if (zip)
        staging.FinishAsZip(options.progress, steps.DoneSoFar(), steps.Total(), options.cancel);
    else
        staging.FinishAsFolder();
    if (options.progress)
        options.progress(steps.Total(), steps.Total(), QStringLiteral("Done"));
    return result;
}

// One file, through a temporary file beside it.
void WriteOneFile(const QString &target, const std::function<void(const QString &path)> &write)
{
    // The PDF writer and the workbook library write to a path of their own:
    // they write a temporary file beside the target, which is then renamed.
    if (QFileInfo(target).isDir())
        throw EAppError(QStringLiteral("Cannot write %1: it is a folder").arg(QDir::toNativeSeparators(target)));
    TPackageStaging staging(target);
    const QString name = QFileInfo(target).fileName();
    write(staging.Path(name));
    // rename(2) replaces an existing file at once; QFile::rename would not.
    if (::rename(QFile::encodeName(staging.Path(name)).constData(), QFile::encodeName(target).constData()) != 0)
        throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(target), qt_error_string(errno)));
}

} // namespace

QString PackageFormatText(PackageFormat format)
{
    switch (format) {
    case PackageFormat::Package:
        return QStringLiteral("package");
    case PackageFormat::Pdf:
        return QStringLiteral("pdf");
    case PackageFormat::Xlsx:
        return QStringLiteral("xlsx");
    case PackageFormat::Csv:
        return QStringLiteral("csv");
    }
    return {};
}

std::optional<PackageFormat> PackageFormatOf(const QString &text)
{
    for (PackageFormat f : {PackageFormat::Package, PackageFormat::Pdf, PackageFormat::Xlsx, PackageFormat::Csv})
        if (PackageFormatText(f) == text)
            return f;
    return std::nullopt;
}

TPackageResult WriteAsBuilt(TJobSource &source, TRecordBytesReader &records, const TPackageRequest &asked,
                            const TPackageOptions &options)
{
    if (asked.target.isEmpty())
        throw EAppError(QStringLiteral("No file or folder given to write the %1 to").arg(PackageFormatText(asked.format)));
    // "pkg/" is the folder pkg: its temporary folder goes beside it, not in it.
    TPackageRequest request = asked;
    request.target = QDir::cleanPath(QFileInfo(asked.target).absoluteFilePath());
    if (options.progress)
        options.progress(0, 1, QStringLiteral("Reading the job"));
    const TAsBuiltJob job = ReadAsBuiltJob(source, request.job, request.closure);
    if (request.format == PackageFormat::Package)
        return WritePackage(job, source.Ledger(request.job), records, request, options);

    QStringList closures;
    for (const TAsBuiltClosure &closure : job.closures)
        closures << closure.name;
    WriteOneFile(request.target, [&](const QString &path) {
        switch (request.format) {
        case PackageFormat::Pdf:
            WriteAsBuiltPdf(path, job, closures);
            break;
        case PackageFormat::Xlsx:
            WriteAsBuiltXlsx(path, job);
            break;
        case PackageFormat::Csv:
        case PackageFormat::Package: {
            QFile file(path);
            const QByteArray csv = JobStatusCsv(job.states);
            if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.flush())
                throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
            break;
        }
        }
    });
    if (options.progress)
        options.progress(1, 1, QStringLiteral("Done"));
    return {QFileInfo(request.target).absoluteFilePath(), 1, 0, job.closures.size(), QFileInfo(request.target).size()};
}

QString PackageResultText(const TPackageRequest &request, const TPackageResult &result)
{
    const QString target = QDir::toNativeSeparators(result.target);
    if (request.format != PackageFormat::Package)
        return QStringLiteral("The %1 of job %2 written to %3.").arg(PackageFormatText(request.format), request.job, target);
    return QStringLiteral("As-built package of job %1 written to %2: %3, %4, %5.")
        .arg(request.job, target, Counted(result.files, "file", "files"), Counted(result.closures, "closure", "closures"),
             Counted(result.records, "record file", "record files"));
}

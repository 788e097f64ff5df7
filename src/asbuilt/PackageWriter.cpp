#include "PackageWriter.h"

#include "AppError.h"
#include "AsBuiltCover.h"
#include "AsBuiltPdf.h"
#include "AsBuiltXlsx.h"
#include "JobMap.h"
#include "JobStatusReport.h"
#include "LinksPdf.h"
#include "PackageAcceptance.h"
#include "PackageContent.h"
#include "PackageLedger.h"
#include "PackageNames.h"
#include "PackageParts.h"
#include "PackagePhotos.h"
#include "PackageTraces.h"
#include "UAddrDef.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHash>

namespace {

const QString kXlsxName = QStringLiteral("splice-matrix.xlsx");
const QString kCsvName = QStringLiteral("splice-matrix.csv");
const QString kMapName = QStringLiteral("job.geojson");
const QString kLinksName = QStringLiteral("links.pdf");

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

// The names of the package's own files and folders, taken before the
// closures' PDFs are named, so that a closure called "cover" cannot take
// the cover's name; a map written alone names the PDFs the same way.
TUniqueNames PackageOwnNames()
{
    TUniqueNames names;
    for (const QString &fixed : {kXlsxName, kCsvName, QString::fromLatin1(kManifestName), QStringLiteral("records"),
                                 QString::fromLatin1(kLedgerName), QString::fromLatin1(kPackageInfoName), kMapName,
                                 AsBuiltCoverName(), QString::fromLatin1(kPhotosFolder), QStringLiteral("traces"),
                                 kLinksName, QString::fromLatin1(kAcceptanceName)})
        names.Reserve(fixed);
    return names;
}

TPackageResult WritePackage(TJobSource &source, const TAsBuiltJob &job, const QList<TLedgerEntry> &ledger, TRecordBytesReader &reader,
                            const TPackageRequest &request, const TPackageOptions &options)
{
    const QList<TPackageRecord> records = PackageRecords(job.states);
    const bool zip = IsZip(request.target);
    TPackageStaging::CheckTarget(request.target, zip, request.replace);
    // Cover, closures, workbook, CSV, records, photos, traces and their report,
    // and zipping as much again.
    const qint64 written = 1 + job.closures.size() + 2 + records.size() + job.photos.size() + job.traces.size()
        + (job.traces.isEmpty() ? 0 : 1);
    TSteps steps(options, zip ? written * 2 : written);
    steps.Report(QStringLiteral("Reading the job"));

    TPackageStaging staging(request.target);
    TUniqueNames names = PackageOwnNames();
    // The cover first, in the package and its manifest.
    WriteAsBuiltCover(staging.Path(AsBuiltCoverName()), job);
    staging.AddWritten(AsBuiltCoverName());
    steps.Done(QStringLiteral("Cover sheet"));
    // The closures' PDFs and the workbook are painted on threads of their
    // own while the rest is written (PackageParts.h); they join the package
    // when the records and photos are in.
    TPackageParts parts(options.cancel);
    QHash<QString, QString> partSteps{{kXlsxName, QStringLiteral("Splice matrix workbook")}};
    // The longest part first.
    parts.Start(kXlsxName, [&staging, &job, paper = request.paper] {
        WriteAsBuiltXlsx(staging.Path(kXlsxName), job, paper);
    });
    QHash<QString, QString> pdfNames;
    for (const TAsBuiltClosure &closure : job.closures) {
        const QString file = names.Take(closure.name, QStringLiteral(".pdf"));
        pdfNames.insert(closure.name, file);
        parts.Start(file, [&staging, &job, file, closure = closure.name, paper = request.paper] {
            WriteAsBuiltPdf(staging.Path(file), job, {closure}, paper);
        });
        partSteps.insert(file, QStringLiteral("Closure %1").arg(closure.name));
    }
    staging.WriteFile(kCsvName, JobStatusCsv(job.states));
    steps.Done(QStringLiteral("Splice matrix CSV"));
    const TJobMap map = BuildJobMap(job, pdfNames);
    staging.WriteFile(kMapName, JobMapGeoJson(map));
    // The OTDR traces as the instrument wrote them, and the link report
    // read from them.
    const TPackageTraceCounts traces = WritePackageTraces(staging, reader, job.definition.name, job.traces,
                                                          [&] { steps.Done(QStringLiteral("OTDR traces")); });
    if (!job.traces.isEmpty()) {
        WriteLinksPdf(staging.Path(kLinksName), job);
        staging.AddWritten(kLinksName);
        steps.Done(QStringLiteral("Link report"));
    }
    // What the matrix is folded from, and what it was read from: `package
    // verify` folds it again from these and records/.
    staging.WriteFile(QString::fromLatin1(kLedgerName), LedgerCsv(ledger));
    staging.WriteFile(QString::fromLatin1(kPackageInfoName),
                      PackageInfoText({job.definition.name, request.closure, job.archive, job.readAtMs,
                                       job.definition.limit, job.definition.HasPlan(), ledger.size()})
                          + CoverInfoLines(job) + AcceptanceInfoLine(job) + PackageTracesInfoText(traces));
    // The customer's verdicts so far: shown, not read by the draft rules.
    staging.WriteFile(QString::fromLatin1(kAcceptanceName), AcceptanceCsv(job));

    staging.MakeFolder(QStringLiteral("records"));
    qint64 count = 0;
    reader.Read(records, [&](const TPackageRecord &record, const QByteArray &bytes) {
        staging.WriteFile(record.packagePath, bytes);
        // Progress every so many records: a call per record would cost more
        // than the record.
        if (++count % 100 == 0 || count == records.size())
            steps.Done(QStringLiteral("Records"), count % 100 == 0 ? 100 : count % 100);
    });
    WritePackagePhotos(staging, source, job.photos, [&] { steps.Done(QStringLiteral("Photos")); });
    parts.Finish([&](const QString &file) {
        staging.AddWritten(file);
        steps.Done(partSteps.value(file));
    });
    staging.WriteManifest();
    // The last moment a cancel leaves nothing behind.
    steps.Report(QStringLiteral("Manifest"));

    TPackageResult result{QFileInfo(request.target).absoluteFilePath(), staging.FileCount(), records.size(),
                          job.closures.size(), staging.Bytes(), JobMapUnplacedText(map)};
    result.traces = traces.deciding + traces.history;
    if (zip)
        staging.FinishAsZip(options.progress, steps.DoneSoFar(), steps.Total(), options.cancel, request.replace);
    else
        staging.FinishAsFolder();
    if (options.progress)
        options.progress(steps.Total(), steps.Total(), QStringLiteral("Done"));
    return result;
}

// One file, through a temporary file beside it.
void WriteOneFile(const QString &target, bool replace, const std::function<void(const QString &path)> &write)
{
    // The PDF writer and the workbook library write to a path of their own:
    // they write a temporary file beside the target, which is then moved.
    TPackageStaging::CheckFileTarget(target, replace);
    TPackageStaging staging(target);
    const QString name = QFileInfo(target).fileName();
    write(staging.Path(name));
    TPackageStaging::MoveFileInto(staging.Path(name), target, replace);
}

// The names the closures' PDFs have in a package, for a map written alone.
QHash<QString, QString> PdfNames(const TAsBuiltJob &job)
{
    TUniqueNames names = PackageOwnNames();
    QHash<QString, QString> pdfNames;
    for (const TAsBuiltClosure &closure : job.closures)
        pdfNames.insert(closure.name, names.Take(closure.name, QStringLiteral(".pdf")));
    return pdfNames;
}

void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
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
    case PackageFormat::GeoJson:
        return QStringLiteral("geojson");
    case PackageFormat::Kml:
        return QStringLiteral("kml");
    }
    return {};
}

std::optional<PackageFormat> PackageFormatOf(const QString &text)
{
    for (PackageFormat f : {PackageFormat::Package, PackageFormat::Pdf, PackageFormat::Xlsx, PackageFormat::Csv,
                            PackageFormat::GeoJson, PackageFormat::Kml})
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
    if (request.final)
        CheckPackageFinal(job.definition.name, job.exceptions);
    if (request.format == PackageFormat::Package) {
        TPackageResult result = WritePackage(source, job, source.Ledger(request.job), records, request, options);
        result.draft = job.draft;
        return result;
    }

    QStringList closures;
    for (const TAsBuiltClosure &closure : job.closures)
        closures << closure.name;
    QString unmapped;
    WriteOneFile(request.target, request.replace, [&](const QString &path) {
        switch (request.format) {
        case PackageFormat::Pdf:
            WriteAsBuiltPdf(path, job, closures, request.paper);
            break;
        case PackageFormat::Xlsx:
            WriteAsBuiltXlsx(path, job, request.paper);
            break;
        case PackageFormat::GeoJson:
        case PackageFormat::Kml: {
            const TJobMap map = BuildJobMap(job, PdfNames(job));
            unmapped = JobMapUnplacedText(map);
            WriteBytes(path, request.format == PackageFormat::Kml ? JobMapKml(map) : JobMapGeoJson(map));
            break;
        }
        case PackageFormat::Csv:
        case PackageFormat::Package:
            WriteBytes(path, JobStatusCsv(job.states));
            break;
        }
    });
    if (options.progress)
        options.progress(1, 1, QStringLiteral("Done"));
    return {QFileInfo(request.target).absoluteFilePath(), 1, 0, job.closures.size(), QFileInfo(request.target).size(),
            unmapped, job.draft};
}

QString PackageResultText(const TPackageRequest &request, const TPackageResult &result)
{
    const QString target = QDir::toNativeSeparators(result.target);
    const QString unmapped = result.unmapped.isEmpty() ? QString() : QLatin1Char(' ') + result.unmapped + QLatin1Char('.');
    if (request.format != PackageFormat::Package)
        return QStringLiteral("The %1 of job %2 written to %3.").arg(PackageFormatText(request.format), request.job, target)
            + unmapped;
    QString text = QStringLiteral("As-built package of job %1 written to %2: %3, %4, %5")
                       .arg(request.job, target, Counted(result.files, "file", "files"),
                            Counted(result.closures, "closure", "closures"),
                            Counted(result.records, "record file", "record files"));
    if (result.traces > 0)
        text += QStringLiteral(", %1").arg(Counted(result.traces, "OTDR trace", "OTDR traces"));
    return text + QLatin1Char('.') + unmapped;
}

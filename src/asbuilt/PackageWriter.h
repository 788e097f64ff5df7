#pragma once
// The as-built package a customer signs off a job on, and its parts one at
// a time:
//  - package: a folder, or a zip when the target ends in ".zip", holding
//    cover.pdf (AsBuiltCover.h), <closure>.pdf for each closure, splice-matrix.xlsx, splice-matrix.csv
//    (the columns of `job status --format csv`), records/ (every record
//    file the positions name, earlier attempts included, byte for byte),
//    photos/<closure>/ (every photo of the closure, byte for byte,
//    PackagePhotos.h; a page of them ends the closure's PDF),
//    ledger.csv (every event of the job's ledger), acceptance.csv (the
//    customer's verdicts on its closures, PackageAcceptance.h), traces/ and links.pdf
//    where the job has OTDR traces (PackageTraces.h, LinksPdf.h),
//    package-info.txt (what it was read from, when, the job's limit and
//    its traces), job.geojson (JobMap.h) and MANIFEST.sha256
//    (what `sha256sum -c` checks; `package verify` checks it and folds the
//    matrix again from records/ and ledger.csv, PackageVerify.h);
//  - pdf: the closures' splice matrices in one PDF;
//  - xlsx: the workbook alone;
//  - csv: the CSV alone;
//  - geojson, kml: the job on a map (JobMap.h); the package holds it as
//    job.geojson.
// Each is written whole or not at all, and never over a file that exists
// unless the request says to replace it; a folder that holds anything is
// never replaced, and a missing parent folder is an error, not made. Runs on any one thread (the source
// and reader are that thread's); the PDF needs QGuiApplication.
#include "AsBuiltPaper.h"
#include "PackageRecords.h"
#include "PackageStaging.h"

#include <QString>

#include <atomic>
#include <optional>

class TJobSource;

enum class PackageFormat { Package, Pdf, Xlsx, Csv, GeoJson, Kml };
// "package", "pdf", "xlsx", "csv", "geojson", "kml".
QString PackageFormatText(PackageFormat format);
std::optional<PackageFormat> PackageFormatOf(const QString &text);

struct TPackageRequest
{
    QString job;
    QString closure; // empty: every closure
    PackageFormat format = PackageFormat::Package;
    QString target;  // a folder, a .zip file, or the file of a part
    bool replace = false; // an existing file at the target is replaced (an empty folder always is)
    bool final = false;   // refuse a job with exceptions (CheckPackageFinal): nothing written
    AsBuiltPaper paper = AsBuiltPaper::A4; // of the closures' PDFs
};

struct TPackageOptions
{
    TPackageProgress progress;
    const std::atomic<bool> *cancel = nullptr; // throws EPackageCancelled when set
};

struct TPackageResult
{
    QString target;
    qint64 files = 0;   // in the package, the manifest included
    qint64 records = 0; // record files
    qint64 closures = 0;
    qint64 bytes = 0;   // of the files before zipping
    QString unmapped;   // the closures the map leaves out (JobMapUnplacedText); empty when none
    QString draft;      // "Draft: 12 positions not done, 1 failing"; empty: final
    qint64 traces = 0;  // OTDR trace files, in effect and history
};

TPackageResult WriteAsBuilt(TJobSource &source, TRecordBytesReader &records, const TPackageRequest &request,
                            const TPackageOptions &options = {});

// "Package of job J written to /x/y.zip: 101 files, 3 closures, 40 records."
QString PackageResultText(const TPackageRequest &request, const TPackageResult &result);

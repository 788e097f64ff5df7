#pragma once
// The as-built package a customer signs off a job on, and its parts one at
// a time:
//  - package: a folder, or a zip when the target ends in ".zip", holding
//    <closure>.pdf for each closure, splice-matrix.xlsx, splice-matrix.csv
//    (the columns of `job status --format csv`), records/ (every record
//    file the positions name, earlier attempts included, byte for byte),
//    ledger.csv (every event of the job's ledger), traces/ and links.pdf
//    where the job has OTDR traces (PackageTraces.h, LinksPdf.h),
//    package-info.txt (what it was read from, when, the job's limit and
//    its traces) and MANIFEST.sha256
//    (what `sha256sum -c` checks; `package verify` checks it and folds the
//    matrix again from records/ and ledger.csv, PackageVerify.h);
//  - pdf: the closures' splice matrices in one PDF;
//  - xlsx: the workbook alone;
//  - csv: the CSV alone.
// Each is written whole or not at all. Runs on any one thread (the source
// and reader are that thread's); the PDF needs QGuiApplication.
#include "PackageRecords.h"
#include "PackageStaging.h"

#include <QString>

#include <atomic>
#include <optional>

class TJobSource;

enum class PackageFormat { Package, Pdf, Xlsx, Csv };
// "package", "pdf", "xlsx", "csv".
QString PackageFormatText(PackageFormat format);
std::optional<PackageFormat> PackageFormatOf(const QString &text);

struct TPackageRequest
{
    QString job;
    QString closure; // empty: every closure
    PackageFormat format = PackageFormat::Package;
    QString target;  // a folder, a .zip file, or the file of a part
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
    qint64 traces = 0;  // OTDR trace files, in effect and history
};

TPackageResult WriteAsBuilt(TJobSource &source, TRecordBytesReader &records, const TPackageRequest &request,
                            const TPackageOptions &options = {});

// "Package of job J written to /x/y.zip: 101 files, 3 closures, 40 records."
QString PackageResultText(const TPackageRequest &request, const TPackageResult &result);

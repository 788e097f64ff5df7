#pragma once
// Proof of an as-built package without the archive, as an office or a
// customer runs it on what they were given (a folder, or the .zip):
//  - the manifest: every file it lists is there with its SHA-256, and no
//    file is there that it does not list;
//  - the matrix: splice-matrix.csv folded again from the package's own
//    ledger.csv and records/ (the same fold, order and judgement the
//    archive uses, JobLedger.h), every row that disagrees named.
// The PDFs and the workbook are proven by the manifest alone.
#include <QString>
#include <QStringList>

struct TPackageVerifyResult
{
    qint64 files = 0;  // listed in the manifest
    qint64 rows = 0;   // of splice-matrix.csv
    qint64 events = 0; // of ledger.csv
    QStringList findings; // each a line naming the file, row or record at fault
};

// Throws EAppError naming the path when it is neither a folder nor a zip
// that can be read.
TPackageVerifyResult VerifyPackage(const QString &path);

// "ok: /x/J.zip: 14 files match MANIFEST.sha256; the 6 rows of
// splice-matrix.csv are what records/ and the 6 events of ledger.csv add up to."
QString PackageVerifiedText(const QString &path, const TPackageVerifyResult &result);

/*
 * Checks a finished package, given as a folder or a zip, and gathers what does not match as
 * findings; trouble such as a zip that cannot be opened throws EAppError instead. VerifyPackage
 * unpacks a zip into a temporary folder, lists the files there and hands that list to two checks
 * that write into one result. CheckManifest compares the bytes with the listed hashes, and
 * CheckMatrix works out the matrix anew from the ledger and the records. Neither check needs the
 * other to succeed, so a package with a broken manifest still has its matrix looked at.
 */
#include "PackageVerify.h"

#include "AppError.h"
#include "JobStatusReport.h"
#include "PackageLedger.h"
#include "PackageStaging.h"
#include "ReportExporters.h"
#include "TableFile.h"
#include "UAddrDef.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <zip.h>

#include <memory>

namespace {

const QString kCsvName = QStringLiteral("splice-matrix.csv");
const QString kRecordsFolder = QStringLiteral("records/");
// A package member larger than this is no part of a package: not unpacked.
constexpr zip_uint64_t kLargestMember = zip_uint64_t(1) << 30;

QString Shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A member's name that stays inside the folder it is unpacked to.
bool SafeMember(const QString &name)
{
    // Backslash and colon are refused because Windows reads them as a separator and a drive mark.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')))
        return false;
    // Only a whole part counts: "a/../b" is refused, although it would stay inside, while "a..b"
    // passes.
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

// Unpacks the zip into `folder`; members that cannot be unpacked become
// findings.
void Unzip(const QString &zipPath, const QString &folder, QStringList &findings)
{
    int code = 0;
    zip_t *zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &code);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw EAppError(QStringLiteral("Cannot read %1 as a zip: %2").arg(Shown(zipPath), why));
    }
    // Closes the archive on every way out, the throws included; zip_discard writes nothing back.
    const auto close = std::unique_ptr<zip_t, void (*)(zip_t *)>(zip, [](zip_t *z) { zip_discard(z); });
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            continue;
        const QString name = QString::fromUtf8(stat.name);
        if (!SafeMember(name)) {
            findings << QStringLiteral("%1 holds \"%2\", a path outside the package: not unpacked").arg(Shown(zipPath), name);
            continue;
        }
        // A name ending in "/" is a folder entry and has no bytes to unpack.
        if (name.endsWith(QLatin1Char('/'))) {
            QDir(folder).mkpath(name);
            continue;
        }
        // Tested before the buffer below is allocated, since its size is the one the zip itself
        // states. Exactly 1 << 30 = 1,073,741,824 bytes is still accepted.
        if (stat.size > kLargestMember) {
            findings << QStringLiteral("%1: too large for a package file (%2 bytes): not unpacked").arg(name).arg(stat.size);
            continue;
        }
        zip_file_t *member = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        QByteArray bytes(static_cast<qsizetype>(stat.size), Qt::Uninitialized);
        const zip_int64_t read = member ? zip_fread(member, bytes.data(), stat.size) : -1;
        if (member)
            zip_fclose(member);
        // A member that does not open counts as -1, and one that yields fewer bytes than stated
        // fails as well. The loop goes on with the next member; this one is not written, so
        // CheckManifest will also call it missing if it is listed.
        if (read < 0 || static_cast<zip_uint64_t>(read) != stat.size) {
            findings << QStringLiteral("%1: cannot be unpacked from %2: %3").arg(name, Shown(zipPath),
                                                                               QString::fromUtf8(zip_strerror(zip)));
            continue;
        }
        const QString path = QDir(folder).filePath(name);
        // A zip need not hold entries for its folders, so the parents are made for each file.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // Failing to write here is a matter of the local disk and not of the package, so it throws
        // and is no finding.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
            throw EAppError(QStringLiteral("Cannot unpack %1 to %2: %3").arg(name, Shown(path), file.errorString()));
    }
}

QByteArray Read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("Cannot read %1: %2").arg(Shown(path), file.errorString()));
    return file.readAll();
}

// Every file under the folder, relative to it with "/", sorted.
QStringList FilesUnder(const QString &folder)
{
    QStringList files;
    // Hidden and system files are included, so that an unlisted one is reported as extra. Sorting
    // gives the findings a steady order.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// Compares both ways: each listed file must exist with its hash, and each existing file must be
// listed. Bad lines and mismatches are collected, so one run reports them all.
void CheckManifest(const QString &root, const QStringList &files, TPackageVerifyResult &result)
{
    const QString manifest = QString::fromLatin1(kManifestName);
    if (!files.contains(manifest)) {
        result.findings << QStringLiteral("%1 is missing: no file of the package can be proven").arg(manifest);
        return;
    }
    // Exactly 64 lowercase hex digits, two spaces, then the path; a hash in capitals makes the
    // line a finding.
    static const QRegularExpression lineForm(QStringLiteral("^([0-9a-f]{64})  (.+)$"));
    QSet<QString> listed;
    const QList<QByteArray> lines = Read(QDir(root).filePath(manifest)).split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The newline that ends the manifest leaves an empty last piece here. Empty lines are
        // skipped but still counted, so i + 1 is the line number an editor shows.
        if (lines.at(i).isEmpty())
            continue;
        const QRegularExpressionMatch m = lineForm.match(QString::fromUtf8(lines.at(i)));
        if (!m.hasMatch()) {
            result.findings << QStringLiteral("%1 line %2 is no \"<SHA-256>  <file>\" line").arg(manifest).arg(i + 1);
            continue;
        }
        const QString file = m.captured(2);
        // Noted before the file is looked for, so result.files counts the well-formed lines, those
        // of missing files included.
        listed.insert(file);
        ++result.files;
        if (!files.contains(file)) {
            result.findings << QStringLiteral("missing: %1 (listed in %2)").arg(file, manifest);
            continue;
        }
        QFile f(QDir(root).filePath(file));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        // addData reads from the open file piece by piece, so a large file is not held in memory
        // whole.
        if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
            throw EAppError(QStringLiteral("Cannot read %1: %2").arg(Shown(f.fileName()), f.errorString()));
        if (hash.result().toHex() != m.captured(1).toLatin1())
            result.findings << QStringLiteral("changed: %1 (its SHA-256 is not the one %2 lists)").arg(file, manifest);
    }
    // The manifest is exempt, because it does not list itself.
    for (const QString &file : files)
        if (file != manifest && !listed.contains(file))
            result.findings << QStringLiteral("extra: %1 (not listed in %2)").arg(file, manifest);
}

int Whole(const QString &text)
{
    // Text that is no whole number gives 0 and raises no error.
    return text.toInt();
}

// The matrix folded again from the package's ledger and records, compared
// with splice-matrix.csv row by row.
void CheckMatrix(const QString &root, const QStringList &files, TPackageVerifyResult &result)
{
    // All three files are needed; the first one missing ends this check with a single finding.
    for (const QString &needed : {kCsvName, QString::fromLatin1(kLedgerName), QString::fromLatin1(kPackageInfoName)})
        if (!files.contains(needed)) {
            result.findings << QStringLiteral("%1 is missing: the matrix cannot be recomputed").arg(needed);
            return;
        }
    TPackageInfo info;
    QList<TLedgerEntry> ledger;
    QList<TTableRow> rows;
    // A file that cannot be read or parsed becomes a finding here, so the caller still gets what
    // CheckManifest found.
    try {
        info = ReadPackageInfo(Read(QDir(root).filePath(QString::fromLatin1(kPackageInfoName))));
        ledger = ReadLedgerCsv(Read(QDir(root).filePath(QString::fromLatin1(kLedgerName))));
        rows = ReadCsvTable(Read(QDir(root).filePath(kCsvName)));
    } catch (const EAppError &e) {
        result.findings << e.message() + QStringLiteral(": the matrix cannot be recomputed");
        return;
    }
    result.events = ledger.size();
    // A package written before the matrix gained its last columns
    // (technician, splicer, why) holds the first 14 of them: it is checked
    // on those.
    constexpr qsizetype kFirstColumns = 14;
    const qsizetype columns = rows.isEmpty() ? 0 : rows.first().cells.size();
    // The header must be the full list of columns or exactly its first 14; anything else would
    // make the comparison by column index meaningless. The width accepted here, `columns`, also
    // bounds the comparison of the rows below.
    if (rows.isEmpty()
        || (rows.first().cells != JobStatusColumns() && rows.first().cells != JobStatusColumns().mid(0, kFirstColumns))) {
        result.findings << QStringLiteral("%1 line 1: the header is not \"%2\"")
                               .arg(kCsvName, JobStatusColumns().join(QLatin1Char(',')));
        return;
    }
    rows.removeFirst();
    // Counted once the header is gone, and before any row is judged.
    result.rows = rows.size();

    // The records by their key, as the archive keys them.
    struct TFile
    {
        QString path;
        QByteArray bytes;
    };
    QHash<QByteArray, TFile> records;
    for (const QString &file : files)
        if (file.startsWith(kRecordsFolder)) {
            const QByteArray bytes = Read(QDir(root).filePath(file));
            // The key is derived from the bytes and the file name together, not read from the
            // ledger. A record whose key no longer comes out as the ledger has it is therefore not
            // found below. Two files with the same key leave only the later one in the hash.
            const TJobRecordRef ref = TJobRecordRef::FromFile(bytes, QFile::encodeName(QFileInfo(file).fileName()));
            records.insert(ref.key, {file, bytes});
        }

    // The plan as the matrix states it (the plan is the customer's, not the
    // ledger's: its rows are taken as given), and the job's limit.
    TJobDefinition job;
    job.name = info.job;
    job.limit = info.limit;
    job.planned = info.planned;
    for (const TTableRow &row : rows) {
        const QStringList &c = row.cells;
        // A row of the wrong width or with no type in cell 7 adds nothing to the plan, and neither
        // does a type PlanTypeOf does not know. Such a row is not dropped: the loop over the rows
        // further down still compares it.
        if (c.size() != columns || c.at(7).isEmpty())
            continue;
        if (const std::optional<PlanType> type = PlanTypeOf(c.at(7)))
            job.plan.append({{c.at(0), Whole(c.at(1)), Whole(c.at(2))},
                             {c.at(3), Whole(c.at(4)), c.at(5), Whole(c.at(6))},
                             *type});
    }
    job.Index();

    QList<TJobEvent> events;
    for (const TLedgerEntry &entry : ledger)
        events.append(entry.event);
    QList<TAttempt> attempts;
    QSet<QByteArray> placed;
    // Builds one attempt for each current placement, whether or not its record is in the package,
    // so that a missing record does not also remove the attempt from the recomputation.
    for (const TPlacement &p : CurrentPlacements(events)) {
        TAttempt a;
        a.placement = p;
        placed.insert(p.record.key);
        // A time that cannot be parsed leaves recordTimeMs at its default.
        if (const std::optional<QDateTime> time = ParseRecordTime(p.record.dateTime))
            a.recordTimeMs = time->toMSecsSinceEpoch();
        const auto file = records.constFind(p.record.key);
        a.archived = file != records.constEnd();
        const TCdtInfo fields = a.archived ? ParseRecordText(file->bytes) : TCdtInfo();
        // If the package names one closure, a record missing at another closure is no finding,
        // since only that closure's records are expected. With no closure named, each missing
        // record is reported.
        if (!a.archived && (info.closure.isEmpty() || p.point.position.closure == info.closure))
            result.findings << QStringLiteral("%1 places the record %2 at %3, but %4 holds no such record (missing, "
                                              "or changed)")
                                   .arg(QLatin1String(kLedgerName), ShowText(p.record.fileName),
                                        p.point.position.Text(), kRecordsFolder);
        a.lossText = fields.EstimationLoss;
        a.lossThresholdText = fields.LossThreshold;
        // The judgement is worked out from the record's own text and the job's limit, never taken
        // from the CSV. Without a record it is made from empty fields.
        a.judgement = JudgeSplice(fields, job.limit);
        attempts.append(a);
    }
    // The other direction: records in the package that no current placement uses. `placed` holds
    // the placements of all closures, so a record of another closure is not reported here.
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        if (!placed.contains(it.key()))
            result.findings << QStringLiteral("%1 is no record that %2 places").arg(it->path, QLatin1String(kLedgerName));

    QHash<TJobPosition, QStringList> expected;
    // The hash serves the lookup by position, but has no order of its own; this list lets the
    // missing rows be reported in the order PositionStates gives.
    QList<TJobPosition> order;
    for (const TPositionState &s : PositionStates(job, attempts, info.closure)) {
        expected.insert(s.position, JobStatusFields(s));
        order.append(s.position);
    }
    QSet<TJobPosition> seen;
    for (const TTableRow &row : rows) {
        QStringList fields = row.cells;
        // Taken off before comparing, because the expected fields come straight from
        // JobStatusFields and not out of a CSV.
        for (QString &field : fields)
            field = CsvFieldUnguarded(field);
        // value() gives an empty string past the end of a short row, where at() would be out of
        // range; the row is then reported as unknown or as differing.
        const TJobPosition at{fields.value(0), Whole(fields.value(1)), Whole(fields.value(2))};
        const QString where = QStringLiteral("%1 line %2 (%3)").arg(kCsvName).arg(row.line).arg(at.Text());
        const auto want = expected.constFind(at);
        // Only the first row of a position is compared. A second is reported as such, even if its
        // cells are right, and an unknown position never enters `seen`.
        if (want == expected.constEnd() || seen.contains(at)) {
            result.findings << QStringLiteral("%1: %2").arg(
                where, seen.contains(at) ? QStringLiteral("a second row of this position")
                                         : QStringLiteral("no such position in the plan or the ledger"));
            continue;
        }
        seen.insert(at);
        QStringList differ;
        // All differing cells of a row go into one finding. In a package with 14 columns the later
        // ones are not compared, as `columns` is 14 there.
        for (qsizetype i = 0; i < columns; ++i)
            if (fields.value(i) != want->value(i))
                differ << QStringLiteral("%1 is \"%2\", the ledger and the records say \"%3\"")
                              .arg(JobStatusColumns().at(i), fields.value(i), want->value(i));
        if (!differ.isEmpty())
            result.findings << QStringLiteral("%1: %2").arg(where, differ.join(QStringLiteral("; ")));
    }
    // What is left are positions the recomputation expects and the CSV lacks; the finding quotes
    // their field at index 8.
    for (const TJobPosition &at : order)
        if (!seen.contains(at))
            result.findings << QStringLiteral("%1 has no row of %2, where the ledger and the records make it \"%3\"")
                                   .arg(kCsvName, at.Text(), expected.value(at).value(8));
}

} // namespace

TPackageVerifyResult VerifyPackage(const QString &path)
{
    const QFileInfo info(path);
    TPackageVerifyResult result;
    QString root = path;
    // Declared out here because its destructor deletes the unpacked files: it has to outlive both
    // checks, which read below `root`.
    std::unique_ptr<QTemporaryDir> unpacked;
    // Any plain file is tried as a zip, whatever its extension. A folder is checked where it
    // stands, with nothing copied.
    if (info.isFile()) {
        unpacked = std::make_unique<QTemporaryDir>();
        if (!unpacked->isValid())
            throw EAppError(QStringLiteral("Cannot unpack %1: no temporary folder: %2")
                                .arg(Shown(path), unpacked->errorString()));
        // Findings from unpacking come first in the result, ahead of those of the two checks.
        Unzip(path, unpacked->path(), result.findings);
        root = unpacked->path();
    } else if (!info.isDir()) {
        throw EAppError(QStringLiteral("There is no package at %1: neither a folder nor a .zip").arg(Shown(path)));
    }
    const QStringList files = FilesUnder(root);
    CheckManifest(root, files, result);
    CheckMatrix(root, files, result);
    return result;
}

// Says that everything matched without looking at r.findings, so it suits only a result that has
// none.
QString PackageVerifiedText(const QString &path, const TPackageVerifyResult &r)
{
    return QStringLiteral("ok: %1: %2 match %3; the %4 of %5 are what records/ and the %6 of %7 add up to.")
        .arg(Shown(path), Counted(r.files, "file", "files"), QLatin1String(kManifestName),
             Counted(r.rows, "row", "rows"), kCsvName, Counted(r.events, "event", "events"), QLatin1String(kLedgerName));
}

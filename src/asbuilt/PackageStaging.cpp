/*
 * Collects the files of a package in a temporary folder made next to the target, so that putting
 * the package in place is a rename inside one folder or a zip written from finished files.
 * WriteFile and both AddWritten methods append to one list, which the manifest and the zip are
 * later made from, and MakeFolder keeps a second list that only the zip uses. The order is:
 * construct, make folders, add files, WriteManifest, then one of the two Finish methods. The
 * target is checked again in the Finish methods, because it may have changed while the files were
 * written.
 */
#include "PackageStaging.h"

#include "AppError.h"
#include "Sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>

namespace {

QString Shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void FailFile(const QString &what, const QString &path, const QString &why)
{
    throw EAppError(QStringLiteral("%1 %2: %3").arg(what, Shown(path), why));
}

// Reads in pieces of 1 MiB, so memory use does not grow with the file: 2.5 MiB is hashed as 1, 1
// and 0.5. A read of 0 is the end of the file and a negative one an error, hence the two checks.
QByteArray HashOfFile(const QString &path, qint64 *size)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        FailFile(QStringLiteral("Cannot read"), path, file.errorString());
    TSha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(buffer.data(), buffer.size());
        if (read < 0)
            FailFile(QStringLiteral("Cannot read"), path, file.errorString());
        if (read == 0)
            break;
        hash.Add(QByteArrayView(buffer.constData(), read));
    }
    *size = file.size();
    return hash.Hex();
}

// The permissions a folder made by hand would have here (the temporary
// folder is made for its owner only).
void OpenToUmask(const QString &path)
{
    // This is mode 0755, set outright: the owner may write, everyone may list and enter.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

} // namespace

// The absolute path is fixed here, so a later change of the working directory does not move the
// target.
TPackageStaging::TPackageStaging(const QString &target) : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    const QString parent = info.absolutePath();
    const QFileInfo parentInfo(parent);
    if (!parentInfo.exists())
        throw EAppError(QStringLiteral("Cannot write %1: the folder %2 does not exist").arg(Shown(m_target), Shown(parent)));
    if (!parentInfo.isDir())
        throw EAppError(QStringLiteral("Cannot write %1: %2 is not a folder").arg(Shown(m_target), Shown(parent)));
    // For /data/K1.zip this makes a folder such as /data/.K1.zip.partial-aB3dE9; the X's become
    // random characters, so two runs for one target do not share a folder.
    m_dir = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/.") + info.fileName()
                                            + QStringLiteral(".partial-XXXXXX"));
    if (!m_dir->isValid())
        throw EAppError(QStringLiteral("Cannot write the package %1: no temporary folder can be made in %2: %3")
                            .arg(Shown(m_target), Shown(parent), m_dir->errorString()));
}

// Destroying m_dir deletes the temporary folder with all it holds, unless FinishAsFolder has
// switched that off.
TPackageStaging::~TPackageStaging() = default;

// Only builds the path and creates nothing. The argument must be relative: QTemporaryDir::filePath
// answers an absolute one with an empty string.
QString TPackageStaging::Path(const QString &relative) const
{
    return m_dir->filePath(relative);
}

// mkpath makes missing parents too, but only the name given here is remembered for the zip, so a
// caller who wants the parents listed passes each of them. A name passed twice would make
// zip_dir_add fail later, as the zip would already hold it.
void TPackageStaging::MakeFolder(const QString &relative)
{
    if (!QDir(m_dir->path()).mkpath(relative))
        FailFile(QStringLiteral("Cannot make the folder"), Path(relative), QStringLiteral("the disk refused"));
    m_folders << relative;
}

void TPackageStaging::WriteFile(const QString &relative, const QByteArray &bytes)
{
    const QString path = Path(relative);
    QFile file(path);
    // NewOnly makes a second file at the same path an error instead of overwriting the first,
    // which would leave two entries for it in the manifest. The folder must exist by now; open
    // does not make it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush())
        FailFile(QStringLiteral("Cannot write"), path, file.errorString());
    file.close();
    // A write error can show up as late as the close, so the file is listed only after this check.
    if (file.error() != QFile::NoError)
        FailFile(QStringLiteral("Cannot write"), path, file.errorString());
    m_files.append({relative, Sha256Hex(bytes)});
    m_bytes += bytes.size();
}

// Hashes what is on disk, so the other writer must have closed or flushed the file before this
// call.
void TPackageStaging::AddWritten(const QString &relative)
{
    qint64 size = 0;
    m_files.append({relative, HashOfFile(Path(relative), &size)});
    m_bytes += size;
}

// Hash and size are taken as given and the file is not opened. The hash has to be 64 lowercase hex
// digits, the only form CheckManifest accepts.
void TPackageStaging::AddWritten(const QString &relative, const QByteArray &sha256Hex, qint64 size)
{
    m_files.append({relative, sha256Hex});
    m_bytes += size;
}

void TPackageStaging::WriteManifest()
{
    // Sorting a copy leaves m_files, and so the order in the zip, as the files were added. Strings
    // compare by code unit, whatever the locale: "Z.pdf" comes before "a.pdf".
    QList<TFile> files = m_files;
    std::sort(files.begin(), files.end(), [](const TFile &a, const TFile &b) { return a.relative < b.relative; });
    QByteArray manifest;
    for (const TFile &f : files)
        manifest += f.sha256 + "  " + f.relative.toUtf8() + '\n';
    const QString path = Path(QLatin1String(kManifestName));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(manifest) != manifest.size() || !file.flush())
        FailFile(QStringLiteral("Cannot write"), path, file.errorString());
    file.close();
    // Appended after the listing, since a manifest cannot hold its own hash, but still needed here
    // so that FinishAsZip packs it. Files added after this point would be missing from the
    // manifest and verified as extra.
    m_files.append({QLatin1String(kManifestName), {}});
}

namespace {

[[noreturn]] void FailExists(const QString &target)
{
    throw EAppError(QStringLiteral("Cannot write %1: a file of that name exists, and replacing it was not asked for")
                        .arg(Shown(target)));
}

} // namespace

void TPackageStaging::CheckFileTarget(const QString &target, bool replace)
{
    const QFileInfo info(target);
    if (info.isDir())
        throw EAppError(QStringLiteral("Cannot write %1: it is a folder").arg(Shown(target)));
    // exists() follows links and is false for a link that leads nowhere, so links are asked for
    // separately.
    if (!replace && (info.exists() || info.isSymLink()))
        FailExists(target);
}

// Neither rename copies data, so both paths must be on the same file system.
void TPackageStaging::MoveFileInto(const QString &from, const QString &target, bool replace)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray destination = QFile::encodeName(target);
    if (!replace) {
        // Refuses at once, in the kernel, a file that appeared since the
        // check; a file system that cannot do that is checked once more.
        if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, destination.constData(), RENAME_NOREPLACE) == 0)
            return;
        if (errno == EEXIST)
            FailExists(target);
        // EINVAL comes from a file system that lacks the flag and ENOSYS from a kernel that lacks
        // the call; both go on to the plain rename, any other error is final.
        if (errno != EINVAL && errno != ENOSYS)
            throw EAppError(QStringLiteral("Cannot write %1: %2").arg(Shown(target), qt_error_string(errno)));
        CheckFileTarget(target, false);
    }
    // rename(2) replaces an existing file at once; QFile::rename would not.
    if (::rename(source.constData(), destination.constData()) != 0)
        throw EAppError(QStringLiteral("Cannot write %1: %2").arg(Shown(target), qt_error_string(errno)));
}

void TPackageStaging::CheckTarget(const QString &target, bool zip, bool replace)
{
    const QFileInfo info(target);
    if (zip) {
        if (info.isDir())
            throw EAppError(QStringLiteral("Cannot write the package to %1: it is a folder").arg(Shown(target)));
        if (!replace && (info.exists() || info.isSymLink()))
            FailExists(target);
        return;
    }
    // For a folder `replace` plays no part: only a new path or a real, empty folder passes. Hidden
    // entries count, so a folder holding just ".git" is refused, and so is a link to an empty
    // folder, which rmdir could not remove.
    if ((info.exists() || info.isSymLink())
        && (!info.isDir() || info.isSymLink()
            || !QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)))
        throw EAppError(QStringLiteral("Cannot write the package to %1: it exists and is not an empty folder")
                            .arg(Shown(target)));
}

void TPackageStaging::FinishAsFolder()
{
    CheckTarget(m_target, false, false);
    const QFileInfo target(m_target);
    if (target.exists()) {
        // rmdir removes only an empty folder, so a file that arrived after the check stops the
        // move and is not lost.
        if (!QDir().rmdir(m_target))
            throw EAppError(QStringLiteral("Cannot write the package to %1: the empty folder there cannot be replaced")
                                .arg(Shown(m_target)));
    }
    // Done before the rename, so the package never stands at the target with owner-only
    // permissions.
    OpenToUmask(m_dir->path());
    if (!QDir().rename(m_dir->path(), m_target))
        throw EAppError(QStringLiteral("Cannot move the package into place at %1").arg(Shown(m_target)));
    // Only after the rename has succeeded: any throw before it still leaves the temporary folder
    // to be deleted.
    m_dir->setAutoRemove(false);
}

namespace {

struct TZipCallbacks
{
    const TPackageProgress *progress;
    qint64 doneBefore;
    qint64 total;
    qint64 steps;
    const std::atomic<bool> *cancel;
};

void ZipProgress(zip_t *, double fraction, void *state)
{
    // With doneBefore 300, total 1000 and steps 700, a fraction of 0.5 reports 300 + 350 = 650 of
    // 1000. An empty function is skipped, as calling one would throw.
    const auto *c = static_cast<const TZipCallbacks *>(state);
    if (*c->progress)
        (*c->progress)(c->doneBefore + static_cast<qint64>(fraction * static_cast<double>(c->steps)), c->total,
                       QStringLiteral("Writing the zip"));
}

int ZipCancel(zip_t *, void *state)
{
    const auto *c = static_cast<const TZipCallbacks *>(state);
    // A non-zero answer makes zip_close give up; a null `cancel` means the run cannot be
    // cancelled.
    return c->cancel && c->cancel->load() ? 1 : 0;
}

QString ZipError(zip_t *zip)
{
    return QString::fromUtf8(zip_strerror(zip));
}

} // namespace

void TPackageStaging::FinishAsZip(const TPackageProgress &progress, qint64 doneBefore, qint64 total,
                                  const std::atomic<bool> *cancel, bool replace)
{
    CheckTarget(m_target, true, replace);
    int code = 0;
    // ZIP_TRUNCATE: libzip writes a temporary file beside the target and
    // renames it over the target only when zip_close succeeds.
    zip_t *zip = zip_open(QFile::encodeName(m_target).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        FailFile(QStringLiteral("Cannot write the zip"), m_target, why);
    }
    // Frees the archive and then throws, so it never returns. The callers' ZipError(zip) is
    // evaluated first, while the archive still exists.
    const auto fail = [&](const QString &why) {
        zip_discard(zip);
        FailFile(QStringLiteral("Cannot write the zip"), m_target, why);
    };
    for (const QString &folder : m_folders)
        if (zip_dir_add(zip, folder.toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0)
            fail(ZipError(zip));
    for (const TFile &f : m_files) {
        // The source opens its file only when zip_close reads it, so tens of
        // thousands of records never hold as many files open.
        zip_source_t *source = zip_source_file(zip, QFile::encodeName(Path(f.relative)).constData(), 0, -1);
        if (!source)
            fail(ZipError(zip));
        const zip_int64_t index = zip_file_add(zip, f.relative.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // The archive owns the source only once zip_file_add has succeeded; after a failure it
            // must be freed here.
            zip_source_free(source);
            fail(ZipError(zip));
        }
        // PDFs and workbooks are compressed already.
        if (f.relative.endsWith(QLatin1String(".pdf")) || f.relative.endsWith(QLatin1String(".xlsx")))
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // libzip gets a pointer to this local, which therefore has to live until zip_close returns.
    // Nearly all the reading, compressing and writing happens in that call, so progress and
    // cancelling are tied to it.
    TZipCallbacks callbacks{&progress, doneBefore, total, total - doneBefore, cancel};
    zip_register_progress_callback_with_state(zip, 0.01, ZipProgress, nullptr, &callbacks);
    zip_register_cancel_callback_with_state(zip, ZipCancel, nullptr, &callbacks);
    if (zip_close(zip) < 0) {
        // A failed zip_close leaves the archive open, so the error text is read before zip_discard
        // frees it. The flag tells a cancelled run from a real failure.
        const bool cancelled = cancel && cancel->load();
        const QString why = ZipError(zip);
        zip_discard(zip);
        if (cancelled)
            throw EPackageCancelled();
        FailFile(QStringLiteral("Cannot write the zip"), m_target, why);
    }
}

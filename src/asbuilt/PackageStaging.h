#pragma once
// An as-built package while it is written: a hidden folder beside the
// target, so that the target only ever holds a whole package. Every file is
// hashed (SHA-256) as it is added; the manifest lists them all. At the end
// the folder is renamed into place, or zipped to the target; until then,
// and whenever anything fails, the target is untouched and the temporary
// folder goes away with this object.
#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>

// Progress: what is done of the whole, and what is being done.
using TPackageProgress = std::function<void(qint64 done, qint64 total, const QString &what)>;

// Thrown when the one who asked cancels; nothing was written.
class EPackageCancelled : public std::runtime_error
{
public:
    EPackageCancelled() : std::runtime_error("cancelled") {}
};

class TPackageStaging
{
public:
    // Throws EAppError naming the folder when the temporary folder cannot
    // be made beside `target` (a parent that is missing or a file, a full
    // disk, no right to write there). A missing parent is never made: a
    // mistyped path should not leave folders behind.
    explicit TPackageStaging(const QString &target);
    // Whether the target can take a package, checked before any work (and
    // again at the end): a folder must be new or empty; a zip no folder,
    // and no file either unless `replace`. Throws EAppError naming the
    // target.
    static void CheckTarget(const QString &target, bool zip, bool replace);
    // The same for a single file (a part written alone).
    static void CheckFileTarget(const QString &target, bool replace);
    // Moves a finished file to the target at once. Without `replace` a
    // file that appeared there meanwhile is kept and this throws.
    static void MoveFileInto(const QString &from, const QString &target, bool replace);
    ~TPackageStaging();

    // Where the file of a path relative to the package root is written.
    QString Path(const QString &relative) const;
    void MakeFolder(const QString &relative);
    // Writes a whole file, hashing it on the way.
    void WriteFile(const QString &relative, const QByteArray &bytes);
    // Hashes a file another writer (the PDF writer, the workbook library)
    // has written at Path(relative).
    void AddWritten(const QString &relative);
    // The same for a file whose writer hashed it on the way (TSha256).
    void AddWritten(const QString &relative, const QByteArray &sha256Hex, qint64 size);
    // Writes MANIFEST.sha256: "<hash>  <path>" for each file added, in
    // path order, as `sha256sum -c` checks it.
    void WriteManifest();

    // Renames the folder to the target. A target that is an empty folder is
    // replaced; one that holds anything is left alone (throws).
    void FinishAsFolder();
    // Writes the files into a zip at the target through a temporary file
    // beside it (libzip's own), then renames that over the target. Progress
    // from 0 to `steps`; `cancel` is looked at while it writes.
    void FinishAsZip(const TPackageProgress &progress, qint64 doneBefore, qint64 total,
                     const std::atomic<bool> *cancel, bool replace);

    qsizetype FileCount() const { return m_files.size(); }
    qint64 Bytes() const { return m_bytes; }

private:
    struct TFile
    {
        QString relative;
        QByteArray sha256;
    };
    QString m_target;
    std::unique_ptr<QTemporaryDir> m_dir;
    QList<TFile> m_files;
    QStringList m_folders;
    qint64 m_bytes = 0;
};

// The manifest's name.
inline constexpr char kManifestName[] = "MANIFEST.sha256";

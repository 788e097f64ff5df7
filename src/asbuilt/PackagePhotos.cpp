/*
 * Picks out the photos of one closure, and copies photos from the job source into the package
 * being staged. Each photo is streamed in chunks to a new file while its SHA-256 and size are
 * added up, and it is registered with the staging only after flush and close have succeeded. A
 * failure throws, so later photos are not copied.
 */
#include "PackagePhotos.h"

#include "AppError.h"
#include "JobSource.h"
#include "PackageNames.h"
#include "PackageStaging.h"
#include "Sha256.h"

#include <QDir>
#include <QFile>
#include <QHash>

QList<TJobPhoto> ClosurePhotos(const QList<TJobPhoto> &photos, const QString &closure)
{
    if (closure.isEmpty())
        return photos;
    QList<TJobPhoto> shown;
    for (const TJobPhoto &p : photos)
        if (p.closure == closure)
            shown.append(p);
    return shown;
}

void WritePackagePhotos(TPackageStaging &staging, TJobSource &source, const QList<TJobPhoto> &photos,
                        const std::function<void()> &done)
{
    if (photos.isEmpty())
        return;
    const QString root = QString::fromLatin1(kPhotosFolder);
    staging.MakeFolder(root);
    TUniqueNames folders;
    QHash<QString, QString> folderOf;     // closure: its folder
    QHash<QString, TUniqueNames> namesIn; // folder: the file names taken in it
    for (const TJobPhoto &photo : photos) {
        auto folder = folderOf.constFind(photo.closure);
        if (folder == folderOf.constEnd()) {
            // Folders are looked up by the closure's raw name, so closures that clean to the same
            // text stay apart: "A/1" gets A_1, and "A:1" after it gets A_1 (2).
            folder = folderOf.insert(photo.closure, root + QLatin1Char('/') + folders.Take(photo.closure));
            staging.MakeFolder(*folder);
        }
        const QString relative = *folder + QLatin1Char('/') + namesIn[*folder].Take(photo.fileName);
        const QString path = staging.Path(relative);
        QFile file(path);
        // NewOnly refuses a file that already exists instead of overwriting it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        // Hashed as it is written: reading 5 MB back for each photo costs
        // as much again.
        TSha256 hash;
        qint64 size = 0;
        source.PhotoFile(photo.id, [&](const QByteArray &chunk) {
            if (file.write(chunk) != chunk.size())
                throw EAppError(
                    QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
            hash.Add(chunk);
            size += chunk.size();
        });
        // QFile buffers writes, so a full disk may show up only here or at close, after write has
        // reported success.
        if (!file.flush())
            throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        file.close();
        if (file.error() != QFile::NoError)
            throw EAppError(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        staging.AddWritten(relative, hash.Hex(), size);
        if (done)
            done();
    }
}

#include "RecordFolder.h"

#include "ByteFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char kRecFolder[] = "Rec";

QString Join(const QString &dir, const QString &name)
{
    return dir.endsWith(QLatin1Char('/')) ? dir + name : dir + QLatin1Char('/') + name;
}

bool Writable(const QString &folder)
{
    const QByteArray path = NativePath(folder);
#ifdef Q_OS_WIN
    return QFileInfo(folder).isDir() && ::_access(path.constData(), 2) == 0;
#else
    // A read-only file system refuses writing even to root, so this holds
    // for every user.
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && ::access(path.constData(), W_OK | X_OK) == 0;
#endif
}

// A folder that is there and may be written, or is missing and could be
// made in a parent that may be written.
bool Usable(const QString &folder)
{
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
        return Writable(folder);
    return Writable(QFileInfo(folder).absolutePath());
}

// The nearest folder that exists on the way to `folder` may be written, so
// the missing ones could be made.
bool CanBeMade(const QString &folder)
{
    QString path = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).absolutePath();
        if (parent == path)
            return false;
        path = parent;
    }
    return Writable(path);
}

} // namespace

TProgramFolders TProgramFolders::OfThisProgram()
{
    return {QCoreApplication::applicationDirPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)};
}

TRecordFolder ChooseRecordFolder(const TProgramFolders &folders)
{
    const QString beside = Join(folders.programDir, QLatin1String(kRecFolder));
    if (Usable(beside))
        return {beside, true};
    if (!folders.dataDir.isEmpty()) {
        const QString inData = Join(folders.dataDir, QLatin1String(kRecFolder));
        if (QFileInfo::exists(inData) ? Writable(inData) : CanBeMade(inData))
            return {inData, false};
    }
    return {beside, true};
}

void MakeRecordFolder(const TRecordFolder &folder)
{
    if (QFileInfo::exists(folder.path))
        return;
    // Beside the program only the one level is made; the user's data folder
    // may not be there yet on a fresh account.
    if (folder.besideProgram)
        QDir().mkdir(folder.path);
    else
        QDir().mkpath(folder.path);
}

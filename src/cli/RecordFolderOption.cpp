/*
 * Settles which folder a command works in and makes it when needed, handing back its path.
 */
#include "RecordFolderOption.h"

#include "AppError.h"
#include "RecordFolder.h"

#include <QDir>
#include <QFileInfo>

QString DefaultRecordFolder()
{
    const TRecordFolder folder = ChooseRecordFolder(TProgramFolders::OfThisProgram());
    MakeRecordFolder(folder);
    return folder.path;
}

QString MadeFolder(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // The outcome of mkpath is not used; the test below decides, so an existing folder passes.
    QDir().mkpath(absolute);
    if (!QFileInfo(absolute).isDir())
        throw EAppError(QStringLiteral("Cannot make the folder %1").arg(QDir::toNativeSeparators(absolute)));
    return absolute;
}

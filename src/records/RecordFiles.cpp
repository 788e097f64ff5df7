#include "RecordFiles.h"

#include "ByteFiles.h"
#include "TRecvLog.h"
#include "UAddrDef.h"
#include "AppError.h"

QString DownloadDir()
{
    return ExeDir() + QStringLiteral("Rec/");
}

void MakeRecFileName(const QByteArray &name, const QByteArray &dateTime)
{
    QByteArray fileName = name + '_' + dateTime;
    fileName = ReplaceAllStr(fileName, "/", "-");
    fileName = ReplaceAllStr(fileName, ":", "-");
    RecFileName = fileName;
}

QByteArray RecFilePath()
{
    return NativePath(DownloadDir()) + RecFileName + ".txt";
}

void SaveRecFile(const TRecvLog &log)
{
    const QByteArray path = RecFilePath();
#ifdef Q_OS_WIN
    // "/" is already gone; a "\" would step out of the download folder.
    if (RecFileName.contains('\\'))
        throw EAppError(QStringLiteral("Cannot create file \"%1\": the name holds a \"\\\"").arg(ShowPath(path)));
#endif
    log.SaveToFile(path);
}

TRecRow RecRowFor(const QByteArray &fileName)
{
    const qsizetype dot = fileName.indexOf('.');
    const QByteArray base = dot < 0 ? fileName : fileName.left(dot);
    const QByteArray date = ReplaceAllStr(GetUnderlineField(base, 2), "-", "/");
    QByteArray dateTime = date + ' ' + GetUnderlineField(base, 3);
    dateTime = ReplaceAllStr(dateTime, "-", ":");
    return {GetUnderlineField(base, 1), dateTime};
}

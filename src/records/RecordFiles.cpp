/*
 * Names record files, saves a log under such a name, tests whether a saved file is whole, and
 * splits a file name back into the list's fields. MakeRecFileName has to run before RecFilePath or
 * SaveRecFile, since both take the name from the shared RecFileName; the other two functions work
 * from their arguments alone.
 */
#include "RecordFiles.h"

#include "ByteFiles.h"
#include "TRecvLog.h"
#include "UAddrDef.h"
#include "AppError.h"

#include <cstdio>

void MakeRecFileName(const QByteArray &name, const QByteArray &dateTime)
{
    // "R1" and "2024/05/01_10:20:30" become "R1_2024-05-01_10-20-30".
    QByteArray fileName = name + '_' + dateTime;
    fileName = ReplaceAllStr(fileName, "/", "-");
    fileName = ReplaceAllStr(fileName, ":", "-");
    RecFileName = fileName;
}

namespace {

QByteArray RecFileEntryName()
{
    return RecFileName + ".txt";
}

} // namespace

QByteArray RecFilePath(const QString &downloadDir)
{
    if (downloadDir.isEmpty())
        throw EAppError(QStringLiteral("No folder is set for saving records"));
    QByteArray dir = NativePath(downloadDir);
    if (!dir.endsWith('/'))
        dir += '/';
    return dir + RecFileEntryName();
}

QByteArray SaveRecFile(const QString &downloadDir, const TRecvLog &log)
{
    const QByteArray path = RecFilePath(downloadDir);
#ifdef Q_OS_WIN
    // "/" is already gone; a "\" would step out of the download folder.
    if (RecFileName.contains('\\'))
        throw EAppError(QStringLiteral("Cannot create file \"%1\": the name holds a \"\\\"").arg(ShowPath(path)));
#endif
    log.SaveToFile(path);
    return RecFileEntryName();
}

bool RecordFileComplete(const QByteArray &path)
{
    // fopen would stop at the NUL and test another path.
    if (path.contains('\0'))
        return false;
    std::FILE *file = std::fopen(path.constData(), "rb");
    if (!file)
        return false;
    // Only the last line matters, and no line is longer than a transfer takes.
    constexpr long kTail = 64 * 1024 + 2;
    QByteArray tail;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        // Of 100000 bytes, reading starts at 34462; a file of up to 65538 is read whole.
        const long from = size > kTail ? size - kTail : 0;
        if (size >= 0 && std::fseek(file, from, SEEK_SET) == 0) {
            tail.resize(size - from);
            tail.resize(static_cast<qsizetype>(std::fread(tail.data(), 1, static_cast<size_t>(tail.size()), file)));
        }
    }
    std::fclose(file);
    // A failed seek or an empty file leaves the tail empty and ends here too.
    if (!tail.endsWith("\r\n"))
        return false;
    tail.chop(2);
    // Without an earlier line feed, -1 + 1 starts the search at 0.
    const qsizetype lineStart = tail.lastIndexOf('\n') + 1;
    return tail.indexOf("END", lineStart) >= 0;
}

TRecRow RecRowFor(const QByteArray &fileName)
{
    const qsizetype dot = fileName.indexOf('.');
    const QByteArray base = dot < 0 ? fileName : fileName.left(dot);
    const QByteArray date = ReplaceAllStr(GetUnderlineField(base, 2), "-", "/");
    QByteArray dateTime = date + ' ' + GetUnderlineField(base, 3);
    // The date already has its slashes, so only the time's dashes turn: "2024/05/01 10-20-30"
    // becomes "2024/05/01 10:20:30".
    dateTime = ReplaceAllStr(dateTime, "-", ":");
    return {GetUnderlineField(base, 1), dateTime};
}

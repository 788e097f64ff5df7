/*
 * Turns a record file's bytes and name into the keys, sort values and search texts that the
 * archive stores. FromFile parses the bytes, hashes them, then derives each column through the
 * small helpers here, so stored values and searches share the same folding. Nothing is kept
 * between calls; only Completed looks outside its input, at the host name and the clock.
 */
#include "ArchiveEntry.h"

#include "RecordFiles.h"
#include "UAddrDef.h"

#include <QCryptographicHash>
#include <QSysInfo>

namespace {

TArchiveSortValue SortValueOf(const QByteArray &cell)
{
    TArchiveSortValue value;
    value.number = ParseReportNumber(cell);
    if (!value.number) {
        const QString text = ArchiveSearchKey(ArchiveShownText(cell));
        // Blankness is tested on a trimmed copy, but the text kept still has its outer spaces. A
        // blank cell leaves both members unset.
        if (!text.trimmed().isEmpty())
            value.text = text;
    }
    return value;
}

// Each part with its length first, so that no two different lists of parts
// make the same bytes.
QByteArray HashOfParts(std::initializer_list<QByteArray> parts)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &part : parts) {
        // {"ab", "c"} is hashed as "2:ab1:c" and {"a", "bc"} as "1:a2:bc"; simply joined, both
        // would be "abc".
        hash.addData(QByteArray::number(part.size()) + ':');
        hash.addData(part);
    }
    return hash.result();
}

// A shortened key has 60 + 1 + 64 + 5 = 130 characters, two more than the longest text kept whole.
// Changing either constant must keep it above the limit.
constexpr qsizetype kFiberTypeKeyLength = 128;
constexpr qsizetype kFiberTypeKeyPrefix = 60;

} // namespace

bool IsArchivableRecord(const TCdtInfo &record)
{
    return !record.Name.trimmed().isEmpty() && !record.DateTime.trimmed().isEmpty();
}

QString FiberTypeKey(const QString &shown)
{
    if (shown.size() <= kFiberTypeKeyLength)
        return shown;
    // Longer than any short text, so never equal to one.
    const QByteArray hash = QCryptographicHash::hash(shown.toUtf8(), QCryptographicHash::Sha256).toHex();
    return shown.left(kFiberTypeKeyPrefix) + QLatin1Char('#') + QString::fromLatin1(hash) + QStringLiteral("#long");
}

QString ArchiveSearchKey(const QString &text)
{
    return text.toCaseFolded();
}

QString ArchiveShownText(const QByteArray &bytes)
{
    QString text = ShowText(bytes);
    // PostgreSQL text cannot hold a NUL character, so it becomes a visible backslash and zero.
    if (bytes.contains('\0'))
        text.replace(QChar(0), QLatin1String("\\0"));
    return text;
}

TArchiveEntry TArchiveEntry::FromFile(const QByteArray &fileBytes, const QByteArray &fileName)
{
    TArchiveEntry e;
    e.record = ParseRecordText(fileBytes);
    e.fileBytes = fileBytes;
    e.fileName = fileName;
    e.digest = QCryptographicHash::hash(fileBytes, QCryptographicHash::Sha256);
    e.recordKey = HashOfParts({e.record.Name, e.record.DateTime, e.digest});
    e.pairKey = HashOfParts({e.record.Name, e.record.DateTime});

    const TRecRow listed = RecRowFor(fileName);
    // The file name's date-time wins over the record's own. Only when neither parses is the listed
    // text kept, so timeMs and dateTimeText are never both set.
    std::optional<QDateTime> time = ParseRecordTime(listed.dateTime);
    if (!time)
        time = ParseRecordTime(e.record.DateTime);
    if (time)
        e.timeMs = time->toMSecsSinceEpoch();
    else if (const QString text = ArchiveSearchKey(ArchiveShownText(listed.dateTime)); !text.trimmed().isEmpty())
        e.dateTimeText = text;

    e.result = JudgeSplice(e.record).Result;
    // Folded byte by byte, ASCII letters only: 'A' (0x41) becomes 'a' (0x61), and bytes of other
    // alphabets stay as they are.
    e.fileOrder = fileName;
    for (char &c : e.fileOrder)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c | 0x20);
    // The list's "File" column may read as a number ("7"); it then sorts as one.
    e.file = SortValueOf(listed.file);
    e.fileSearch = ArchiveSearchKey(ArchiveShownText(listed.file));
    e.fiberType = ArchiveShownText(e.record.FiberType);
    e.fiberTypeSearch = ArchiveSearchKey(e.fiberType);
    e.fiberTypeKey = FiberTypeKey(e.fiberType);
    for (int i = 0; i < kCdtParamCount; ++i)
        e.params[static_cast<size_t>(i)] = SortValueOf(e.record.*CdtParams[static_cast<size_t>(i)].member);
    return e;
}

TRecordOrigin TRecordOrigin::Completed() const
{
    TRecordOrigin o = *this;
    if (o.sourcePc.isEmpty())
        o.sourcePc = QSysInfo::machineHostName();
    if (!o.archivedAt.isValid())
        o.archivedAt = QDateTime::currentDateTimeUtc();
    return o;
}

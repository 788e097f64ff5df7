#include "RecordFileRows.h"

#include "AppError.h"
#include "ByteFiles.h"

namespace {

// The keys of the 26 fields, each ending in "=".
struct TFieldKeys
{
    std::array<QByteArrayView, 2 + kCdtParamCount> keys;
    TFieldKeys()
    {
        keys[0] = "Name=";
        keys[1] = "DateTime=";
        for (int i = 0; i < kCdtParamCount; ++i)
            keys[static_cast<size_t>(2 + i)] = QByteArrayView(CdtParams[i].key);
    }
};

// A line holds a key when the key's text ends at one of the line's "="
// signs: the same test as searching the line for the key, made once per
// "=" instead of once per key and line.
quint32 KeysInLine(QByteArrayView line)
{
    static const TFieldKeys fieldKeys;
    quint32 found = 0;
    const char *text = line.data();
    for (qsizetype p = line.indexOf('='); p >= 0; p = line.indexOf('=', p + 1)) {
        for (size_t k = 0; k < fieldKeys.keys.size(); ++k) {
            // Compared from the "=" backwards: most keys differ within a
            // byte or two, and this runs for every line of 100,000 files.
            const QByteArrayView key = fieldKeys.keys[k];
            const qsizetype n = key.size();
            if (n > p + 1)
                continue;
            qsizetype i = 1;
            while (i < n && text[p - i] == key[n - 1 - i])
                ++i;
            if (i == n)
                found |= 1u << k;
        }
    }
    return found;
}

// What follows the first "=", without bytes <= 32 around it (GetKeyValue).
QByteArrayView ValueOf(QByteArrayView line)
{
    QByteArrayView value = line.sliced(line.indexOf('=') + 1);
    while (!value.isEmpty() && static_cast<uchar>(value.front()) <= 32)
        value = value.sliced(1);
    while (!value.isEmpty() && static_cast<uchar>(value.back()) <= 32)
        value.chop(1);
    return value;
}

} // namespace

TReportRow::Fields ParseRecordFields(const QByteArray &bytes)
{
    TReportRow::Fields fields{};
    const QByteArrayView text(bytes);
    // Lines end at CR LF, LF or CR, as the log splits a file.
    qsizetype start = 0;
    const qsizetype n = text.size();
    const auto take = [&](qsizetype end) {
        const QByteArrayView line = text.sliced(start, end - start);
        if (const quint32 found = KeysInLine(line)) {
            const QByteArrayView value = ValueOf(line);
            for (size_t k = 0; k < fields.size(); ++k)
                if (found & (1u << k))
                    fields[k] = value;
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        take(i);
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        take(n);
    return fields;
}

TReportRow RowFromFileBytes(const QByteArray &fileName, const QByteArray &bytes, bool cut)
{
    if (!cut)
        return TReportRow::FromFields(fileName, ParseRecordFields(bytes));
    // A line cut in two would show a value that is not the one written.
    const qsizetype lastEnd = std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
    return TReportRow::FromFields(
        fileName, ParseRecordFields(bytes.left(lastEnd + 1)),
        QStringLiteral("Only the first %1 MiB of this file was read").arg(kRecordReadLimit / (1024 * 1024)));
}

TReportRow ReadRecordRow(const QByteArray &dir, const QByteArray &fileName)
{
    try {
        bool cut = false;
        const QByteArray bytes = ReadFileHead(dir + fileName, kRecordReadLimit, &cut);
        return RowFromFileBytes(fileName, bytes, cut);
    } catch (const EAppError &error) {
        return TReportRow::FromRecord(fileName, TCdtInfo{}, error.message());
    }
}

#include "UAddrDef.h"

#include <QLocale>

#include "AppError.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStringDecoder>

QString CommDev;
int CommBaud = 0;
QString CommParity;

int CommStep = 0;
int FileCount = 0;
int FileIndex = 0;
QByteArray RecFileName;

QString RecDir;

QByteArray Trim(const QByteArray &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= 32)
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= 32)
        --last;
    return text.mid(first, last - first);
}

QByteArray GetSubField(const QByteArray &text, const QByteArray &separator, int n)
{
    QByteArray rest = Trim(text);
    QByteArray result;
    for (int i = 1; i <= n; ++i) {
        const qsizetype p = rest.indexOf(separator);
        if (p < 0)
            return i == n ? rest : QByteArray();
        result = rest.left(p);
        // Only one byte after the separator's start is skipped; callers pass
        // one-byte separators.
        rest = Trim(rest.mid(p + 1));
    }
    return result;
}

QByteArray GetUnderlineField(const QByteArray &text, int n)
{
    return GetSubField(text, QByteArrayLiteral("_"), n);
}

QByteArray GetKeyValue(const QByteArray &line)
{
    const qsizetype p = line.indexOf('=');
    return p < 0 ? QByteArray() : Trim(line.mid(p + 1));
}

QByteArray ReplaceAllStr(QByteArray text, const QByteArray &find, const QByteArray &replacement)
{
    if (find.isEmpty())
        return text;
    // Each search starts again at the beginning of the text. Nothing before
    // the occurrence just replaced changed, and it held no occurrence, so the
    // next search may begin where a new one could first start: one byte
    // short of a whole `find` before the inserted text; that finds the same
    // occurrence a search from the very start would. Only a replacement that
    // holds the searched text could go on forming new occurrences for ever;
    // for it the search goes on after the inserted text, so it always ends.
    const bool fromStart = !replacement.contains(find);
    qsizetype from = 0;
    qsizetype p;
    while ((p = text.indexOf(find, from)) >= 0) {
        text.replace(p, find.size(), replacement);
        from = fromStart ? qMax<qsizetype>(0, p - find.size() + 1) : p + replacement.size();
    }
    return text;
}

int StrToInt(const QByteArray &text)
{
    const auto fail = [&]() -> int {
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(ShowText(text)));
    };
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n)
        return fail();
    quint64 value = 0;
    // Hexadecimal may use all 32 bits (so "$FFFFFFFF" is -1); decimal must fit
    // a signed 32-bit number.
    const quint64 limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < n; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return fail();
        value = value * base + digit;
        if (value > limit)
            return fail();
    }
    const auto bits = static_cast<quint32>(value);
    const auto magnitude = static_cast<qint64>(static_cast<qint32>(bits));
    if (base == 16)
        return static_cast<int>(negative ? -magnitude : magnitude);
    return static_cast<int>(negative ? -static_cast<qint64>(value) : static_cast<qint64>(value));
}

QString ShowText(const QByteArray &bytes)
{
#ifdef Q_OS_WIN
    // The splicer's bytes are in the system's ANSI code page.
    return QString::fromLocal8Bit(bytes);
#else
    // Linux systems speak UTF-8, while the splicer writes Chinese names in
    // GBK: bytes that are not valid UTF-8 are read as GB18030 (a superset of
    // GBK and GB2312) so such a name shows as written, not as boxes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder gbk("GB18030", QStringDecoder::Flag::Stateless);
    if (gbk.isValid()) {
        text = gbk.decode(bytes);
        if (!gbk.hasError())
            return text;
    }
    return QString::fromLatin1(bytes);
#endif
}

QString CountText(qint64 n)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(n);
}

QString Counted(qint64 n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(CountText(n), QLatin1String(n == 1 ? one : many));
}

QString RecordsAndPlacements(qint64 records, qint64 placements)
{
    const QString recordsText = Counted(records, "record", "records");
    if (placements == 0)
        return recordsText;
    const QString placementsText = Counted(placements, "placement", "placements");
    return records == 0 ? placementsText : QStringLiteral("%1 and %2").arg(recordsText, placementsText);
}

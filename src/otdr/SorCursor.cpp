/*
 * Reads little-endian numbers, fixed-length bytes and NUL-ended texts from one range of a file,
 * moving forward only. Numbers and fixed bytes go through Take; Text makes its own check, since
 * its length is unknown until the NUL is found. Both throw before moving, so the position stays on
 * the field that failed. The file is held by reference and must outlive the cursor.
 */
#include "SorCursor.h"

#include <QtEndian>

#include <cstring>

TSorCursor::TSorCursor(const QByteArray &file, const QString &fileName, const QByteArray &block, qint64 begin,
                       qint64 end)
    : m_file(file)
    , m_fileName(fileName)
    , m_block(block)
    , m_at(begin)
    , m_end(end)
    , m_fieldAt(begin)
{
    // The caller must have checked the range already: Q_ASSERT is compiled out of release builds.
    Q_ASSERT(0 <= begin && begin <= end && end <= file.size());
}

const char *TSorCursor::Take(qint64 n, const char *field)
{
    if (n > Left())
        FailAt(m_at, QStringLiteral("%1 (%2 bytes) runs past the end of the block (byte %3)")
                         .arg(QLatin1String(field))
                         .arg(n)
                         .arg(m_end));
    const char *data = m_file.constData() + m_at;
    // ExpectRoom reports its error at this offset, which is why it has to follow the read of the
    // count directly.
    m_fieldAt = m_at;
    m_at += n;
    return data;
}

quint16 TSorCursor::U16(const char *field)
{
    return qFromLittleEndian<quint16>(Take(2, field));
}

qint16 TSorCursor::I16(const char *field)
{
    return qFromLittleEndian<qint16>(Take(2, field));
}

quint32 TSorCursor::U32(const char *field)
{
    return qFromLittleEndian<quint32>(Take(4, field));
}

qint32 TSorCursor::I32(const char *field)
{
    return qFromLittleEndian<qint32>(Take(4, field));
}

QByteArray TSorCursor::Fixed(int n, const char *field)
{
    return QByteArray(Take(n, field), n);
}

QByteArray TSorCursor::Text(const char *field)
{
    const char *start = m_file.constData() + m_at;
    const void *nul = std::memchr(start, '\0', static_cast<size_t>(Left()));
    if (!nul)
        FailAt(m_at, QStringLiteral("%1 has no end (no NUL byte before the end of the block, byte %2)")
                         .arg(QLatin1String(field))
                         .arg(m_end));
    const qint64 length = static_cast<const char *>(nul) - start;
    const QByteArray text(start, length);
    m_fieldAt = m_at;
    // The extra one steps over the NUL: "abc" returns three bytes and moves four.
    m_at += length + 1;
    return text;
}

// With 10 bytes left and 4 per item, 10 / 4 allows 2 items and a count of 3 throws. bytesEach must
// not be 0.
void TSorCursor::ExpectRoom(qint64 count, qint64 bytesEach, const char *what) const
{
    // Divided rather than multiplied: a lying count cannot overflow.
    if (count > Left() / bytesEach)
        FailAt(m_fieldAt, QStringLiteral("%1 %2 need at least %3 bytes, the block has %4 left")
                         .arg(count)
                         .arg(QLatin1String(what))
                         .arg(count * bytesEach)
                         .arg(Left()));
}

void TSorCursor::FailAt(qint64 offset, const QString &what) const
{
    throw ESorError(m_fileName, m_block, offset, what);
}

#pragma once
// The one way the SOR reader looks at a file's bytes: a cursor confined to
// one block. Every read checks that its bytes lie inside the block, and a
// count is checked against the bytes left before anything is allocated for
// it, so a cut or lying file ends in an ESorError naming the block, the
// field and its offset, never in a read past the end.
#include "SorError.h"

#include <QByteArray>
#include <QString>

class TSorCursor
{
public:
    // Reads bytes [begin, end) of file, which must lie inside it.
    TSorCursor(const QByteArray &file, const QString &fileName, const QByteArray &block, qint64 begin, qint64 end);

    quint16 U16(const char *field);
    qint16 I16(const char *field);
    quint32 U32(const char *field);
    qint32 I32(const char *field);
    // Exactly n bytes (codes such as "mt" or "1F9999").
    QByteArray Fixed(int n, const char *field);
    // Bytes up to a NUL, which is consumed and not returned.
    QByteArray Text(const char *field);
    // The next n bytes where they lie, for copying many at once.
    const char *Raw(qint64 n, const char *field) { return Take(n, field); }

    // Throws unless count items of at least bytesEach bytes fit in what is
    // left: called right after reading the count (the error points at it),
    // before reserving room for the items.
    void ExpectRoom(qint64 count, qint64 bytesEach, const char *what) const;

    qint64 Offset() const { return m_at; }
    qint64 Left() const { return m_end - m_at; }
    const QByteArray &block() const { return m_block; }

    [[noreturn]] void FailAt(qint64 offset, const QString &what) const;

private:
    const char *Take(qint64 n, const char *field);

    const QByteArray &m_file;
    QString m_fileName;
    QByteArray m_block;
    qint64 m_at;
    qint64 m_end;
    qint64 m_fieldAt; // where the last field read began
};

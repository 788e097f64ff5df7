/*
 * Converts the log between its list of lines and one block of bytes, which is what gets saved and
 * loaded.
 */
#include "TRecvLog.h"

#include "ByteFiles.h"

QByteArray TRecvLog::Text() const
{
    qsizetype size = 0;
    // The 2 counts CR LF, so the reserved size is exact.
    for (const QByteArray &line : m_lines)
        size += line.size() + 2;
    QByteArray text;
    text.reserve(size);
    for (const QByteArray &line : m_lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TRecvLog::SetText(const QByteArray &text)
{
    m_lines.clear();
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        m_lines.append(text.mid(start, i - start));
        // Skips the LF of a pair, so "a\r\nb" gives two lines, not an empty third between them.
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        m_lines.append(text.mid(start));
}

void TRecvLog::SaveToFile(const QByteArray &path) const
{
    WriteFileAtomically(path, Text());
}

void TRecvLog::LoadFromFile(const QByteArray &path)
{
    // The read finishes or throws before SetText clears the old lines.
    SetText(ReadWholeFile(path));
}

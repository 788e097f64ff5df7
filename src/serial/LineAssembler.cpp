/*
 * Feed cuts a chunk at CR and LF and passes the bytes between to Take, which alone checks the
 * limit and adds to m_pending.
 */
#include "LineAssembler.h"

void LineAssembler::Take(const char *data, qsizetype size)
{
    // With a limit of 10 and 7 bytes pending, 3 more fit and 4 throw.
    if (m_maxLine > 0 && m_pending.size() + size > m_maxLine) {
        m_pending.clear();
        throw ELineTooLong(QStringLiteral("A received line is longer than %1 bytes").arg(m_maxLine));
    }
    m_pending.append(data, size);
}

void LineAssembler::Feed(const QByteArray &chunk, const LineHandler &onLine)
{
    const char *data = chunk.constData();
    const qsizetype n = chunk.size();
    qsizetype runStart = 0; // start of the bytes not yet moved into m_pending
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        Take(data + runStart, i - runStart);
        runStart = i + 1;
        if (c == '\n') {
            QByteArray line;
            // Swapped out before the call, so the next line starts empty.
            line.swap(m_pending);
            try {
                onLine(line);
            } catch (...) {
                m_pending.clear();
                throw;
            }
        }
    }
    Take(data + runStart, n - runStart);
}

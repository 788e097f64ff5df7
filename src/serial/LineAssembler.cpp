#include "LineAssembler.h"

void LineAssembler::Feed(const QByteArray &chunk, const LineHandler &onLine)
{
    const char *data = chunk.constData();
    const qsizetype n = chunk.size();
    qsizetype runStart = 0; // start of the bytes not yet moved into m_pending
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c != '\r' && c != '\n')
            continue;
        m_pending.append(data + runStart, i - runStart);
        runStart = i + 1;
        if (c == '\n') {
            QByteArray line;
            line.swap(m_pending);
            try {
                onLine(line);
            } catch (...) {
                m_pending.clear();
                throw;
            }
        }
    }
    m_pending.append(data + runStart, n - runStart);
}

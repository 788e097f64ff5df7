#pragma once
// Turns received chunks into lines: CR is dropped wherever it stands, LF ends
// a line, every other byte (NUL included) belongs to the line. A line that a
// chunk leaves unfinished is carried over to the next chunk, so a pause in
// the middle of an answer loses nothing.
#include <QByteArray>

#include <functional>

class LineAssembler
{
public:
    using LineHandler = std::function<void(const QByteArray &line)>;

    // Calls onLine for each line the chunk completes, in order. If onLine
    // throws, the rest of the chunk is dropped (the unfinished line is
    // discarded as well) and the exception goes on to the caller.
    void Feed(const QByteArray &chunk, const LineHandler &onLine);
    // Forgets an unfinished line, e.g. when a new transfer starts.
    void Reset() { m_pending.clear(); }
    const QByteArray &Pending() const { return m_pending; }

private:
    QByteArray m_pending;
};

#pragma once
// Turns received chunks into lines: CR is dropped wherever it stands, LF ends
// a line, every other byte (NUL included) belongs to the line. A line that a
// chunk leaves unfinished is carried over to the next chunk, so a pause in
// the middle of an answer loses nothing.
#include "AppError.h"

#include <QByteArray>

#include <functional>

// A line grew past the longest one taken.
class ELineTooLong : public EAppError
{
public:
    using EAppError::EAppError;
};

class LineAssembler
{
public:
    using LineHandler = std::function<void(const QByteArray &line)>;

    // Calls onLine for each line the chunk completes, in order. If onLine
    // throws, the rest of the chunk is dropped (the unfinished line is
    // discarded as well) and the exception goes on to the caller. A line
    // longer than the limit throws ELineTooLong as soon as it is seen, with
    // the same dropping, before it reaches onLine.
    void Feed(const QByteArray &chunk, const LineHandler &onLine);
    // Forgets an unfinished line, e.g. when a new transfer starts.
    void Reset() { m_pending.clear(); }
    const QByteArray &Pending() const { return m_pending; }

    // The longest line taken, in bytes (CR bytes not counted); 0: no limit.
    void SetMaxLineLength(qsizetype bytes) { m_maxLine = bytes; }

private:
    void Take(const char *data, qsizetype size);

    QByteArray m_pending;
    qsizetype m_maxLine = 0;
};

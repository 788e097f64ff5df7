#pragma once
// Hands the records a transfer saves to the archive writer one record late.
// A data answer whose value holds "END" is saved when that line comes and
// saved again, whole, when the answer's real "END" follows; the archive must
// get only the whole file, not the first one as well (which it would keep as
// a conflict). So a saved record waits here until a record of another file
// is saved or the transfer ends. It is noted in the writer's journal at
// once, with its placement in a job (decided when it is saved, and kept at
// that position for the whole copy), so that a process killed while it
// waits here leaves both to the next run.
#include <QByteArray>
#include <QString>

#include <optional>

class TArchiveWriter;

class TSavedRecordHandOff
{
public:
    // Where records go from now on; null takes nothing. What waits goes to
    // the writer it was saved for first.
    void SetWriter(TArchiveWriter *writer);

    // A record file was saved: the one before it, if of another file, goes
    // to the archive now.
    void Saved(const QByteArray &fileBytes, const QByteArray &fileName, const QString &folder);
    // The transfer ended (completed, stopped or failed), or the program is
    // closing: the last record goes too.
    void Flush();

private:
    struct TSaved
    {
        QByteArray fileBytes;
        QByteArray fileName;
        QString folder;
        qint64 noteId = 0;
    };

    TArchiveWriter *m_writer = nullptr;
    std::optional<TSaved> m_last;
};

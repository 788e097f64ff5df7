#pragma once
// Records waiting for the archive server, kept in this PC's SQLite file so
// that neither a server that cannot be reached nor closing the program loses
// one. Taken out oldest first, so the server receives them in the order they
// were saved.
#include "Archive.h"

#include <QList>

struct TQueuedRecord
{
    qint64 seq = 0;
    TArchiveInput input;
};

class TArchiveQueue
{
public:
    // Opens the local file of the settings (creating it when needed).
    explicit TArchiveQueue(const TArchiveSettings &settings);

    void Append(const QList<TArchiveInput> &records); // one transaction
    QList<TQueuedRecord> Oldest(int limit);
    void Remove(const QList<TQueuedRecord> &records);
    qint64 Length();

private:
    TArchiveConnection m_connection;
};

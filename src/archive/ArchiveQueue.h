#pragma once
// Records on their way to the archive server, kept in this PC's SQLite file
// so that neither a server that cannot be reached nor closing the program
// loses one. Taken out oldest first, so the server receives them in the
// order they were saved. Beside them, the records an archive refused, with
// its reason: set aside so that they never hold back the others. Job events
// (TArchiveInput::jobEvent) wait in the same queue, in order with the
// records they place; Length() counts both kinds, JobEvents() the events.
#include "Archive.h"

#include <QList>

struct TQueuedRecord
{
    qint64 seq = 0;
    TArchiveInput input;
};

struct TRefusedRecord
{
    TArchiveInput input;
    QString reason;
};

struct TRefusedSummary
{
    qint64 count = 0;
    QStringList reasons; // the latest few, each once, newest first
};

class TArchiveQueue
{
public:
    // Opens the local file of the settings (creating it when needed).
    explicit TArchiveQueue(const TArchiveSettings &settings);

    void Append(const QList<TArchiveInput> &records); // one transaction
    QList<TQueuedRecord> Oldest(int limit);
    // In one transaction: the records sent leave the queue, the refused
    // among them are set aside.
    void Settle(const QList<TQueuedRecord> &sent, const QList<TRefusedRecord> &refused);
    void SetAside(const QList<TRefusedRecord> &refused) { Settle({}, refused); }
    qint64 Length();
    // Of Length(), the job events.
    qint64 JobEvents();
    TRefusedSummary Refused();

private:
    TArchiveConnection m_connection;
};

#pragma once
// What the archive keeps besides records, as the archive sees it: events of
// a layer above (the jobs' placements, src/jobs/JobArchiveEvents.h), opaque
// bytes that the writer notes in its journal, queues in order with the
// records and hands back here to be stored. So the archive never needs to
// know what a job is.
#include "Archive.h"

#include <QByteArray>
#include <QList>

class TArchiveEventStore
{
public:
    virtual ~TArchiveEventStore() = default;

    // Stores the events in one transaction on the connection, each once by
    // its own id: an outcome each (Refused with the reason for one that
    // cannot be stored). Throws EAppError only when the archive cannot be
    // used; then none was stored.
    virtual QList<TStored> Store(TArchiveConnection &connection, const QList<QByteArray> &events) const = 0;
    // The same events (the same ids and positions) for a later save of the
    // record they follow: the whole file after a partial one.
    virtual QList<QByteArray> Retarget(const QList<QByteArray> &events, const QByteArray &fileBytes,
                                       const QByteArray &fileName) const = 0;
};

/*
 * Connects the archive writer to the job events: it passes them on to be stored and rewrites the
 * record they refer to when the record's file is replaced.
 */
#include "JobArchiveEvents.h"

#include "JobEvent.h"
#include "JobStore.h"

QList<TStored> TJobArchiveEvents::Store(TArchiveConnection &connection, const QList<QByteArray> &events) const
{
    return StoreJobEvents(connection, events);
}

QList<QByteArray> TJobArchiveEvents::Retarget(const QList<QByteArray> &events, const QByteArray &fileBytes,
                                              const QByteArray &fileName) const
{
    QList<QByteArray> moved;
    // One entry goes out for each that comes in, in the same order; only the event's record
    // changes.
    for (const QByteArray &bytes : events) {
        try {
            TJobEvent event = TJobEvent::FromBytes(bytes);
            event.record = TJobRecordRef::FromFile(fileBytes, fileName);
            moved << event.ToBytes();
        } catch (const EAppError &) {
            moved << bytes; // no event: the store refuses it with the reason
        }
    }
    return moved;
}

std::shared_ptr<const TArchiveEventStore> JobArchiveEvents()
{
    static const auto events = std::make_shared<const TJobArchiveEvents>();
    return events;
}

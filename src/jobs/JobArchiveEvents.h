#pragma once
// The jobs layer's events as the archive writer carries them (opaque bytes
// in its journal and queue): stored by StoreJobEvents, and moved to a whole
// record file when one replaces the partial save they were made for.
#include "ArchiveEventStore.h"

#include <memory>

class TJobArchiveEvents : public TArchiveEventStore
{
public:
    QList<TStored> Store(TArchiveConnection &connection, const QList<QByteArray> &events) const override;
    QList<QByteArray> Retarget(const QList<QByteArray> &events, const QByteArray &fileBytes,
                               const QByteArray &fileName) const override;
};

// One for every writer: it holds nothing.
std::shared_ptr<const TArchiveEventStore> JobArchiveEvents();

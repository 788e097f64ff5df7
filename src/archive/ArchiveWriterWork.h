#pragma once
// The archive writer's worker: its state and its steps, each with a name.
// It shares TArchiveWriterShared with the writer; that outlives both, so a
// worker the writer had to let go (a server that hangs) never touches
// freed memory when it finally returns.
#include "Archive.h"
#include "ArchiveEventStore.h"
#include "ArchiveJournal.h"
#include "ArchiveQueue.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class TArchiveWriter;

struct TArchiveWriterShared
{
    explicit TArchiveWriterShared(const TArchiveSettings &s) : settings(s) {}

    const TArchiveSettings settings;
    std::unique_ptr<TArchiveJournal> journal; // null when none could be kept
    QString journalProblem;

    // Between Submit and the worker.
    QMutex mutex;
    QWaitCondition wake;
    QList<TArchiveInput> incoming;
    // In the worker's memory and in the local queue: records, job events.
    qint64 workerHoldsRecords = 0;
    qint64 workerHoldsEvents = 0;
    // The events noted with a record, by the note's id, until it is
    // submitted or dropped.
    QHash<qint64, QList<QByteArray>> notedEvents;
    bool stop = false;
    bool retryNow = false;
    QString problem;

    std::shared_ptr<const TArchiveEventStore> eventStore;

    std::atomic<int> waiting{0};          // records
    std::atomic<int> waitingJobEvents{0}; // job events
    std::atomic<qint64> refused{0};
    std::atomic<int> onlyInJournal{0};
    std::atomic<int> onlyInJournalJobEvents{0};
    std::atomic<int> retryMs{10000};
    std::atomic<bool> stopped{false};

    // Sets waiting and waitingJobEvents from what the worker holds and
    // what is incoming; with mutex held.
    void CountWaiting();

    // The writer that hears the worker's news; null once it let go.
    QMutex ownerMutex;
    TArchiveWriter *owner = nullptr;
    // Tells the owner, if there still is one (from the worker's thread).
    void Tell(const std::function<void(TArchiveWriter &)> &news);
};

class TArchiveWriterWork
{
public:
    explicit TArchiveWriterWork(std::shared_ptr<TArchiveWriterShared> shared);
    void Run();

private:
    // Records an earlier run left: the journals of processes that ended
    // before their records were archived, read from their files again.
    void AdoptOrphans();
    // Moves what Submit handed over into the worker's hands; true when
    // asked to stop.
    bool TakeIncoming();
    // Puts what was taken on disk: into the SQLite archive, or into the
    // local queue ahead of the server. Throws when the file cannot be used.
    void WriteUnwritten();
    // Sends the queue to the archive, oldest first, a batch per transaction;
    // a batch leaves the queue only once the archive has committed it.
    // False when asked to stop before the queue was empty.
    bool Drain();
    // Stores records and job events in the order given: each run of
    // records as one batch, each run of events as another. One outcome per
    // input.
    QList<TStored> Store(const QList<TArchiveInput> &inputs);
    // What the archive said of each record: conflicts told, refused ones set
    // aside, every one off the journal.
    void Settle(const QList<TArchiveInput> &inputs, const QList<TStored> &outcomes,
                const QList<TQueuedRecord> &sentFromQueue = {});
    // Waits for records, a retry or the stop.
    void Sleep();
    // After a failure: nothing of that kind is tried again until the retry
    // interval has passed.
    void Failed(const EAppError &error, QDeadlineTimer &retryAt);

    TArchive &Archive();
    TArchiveQueue &Queue();
    void Publish();
    void SetProblem(const QString &problem);
    void PublishRefused(const TRefusedSummary &summary);

    std::shared_ptr<TArchiveWriterShared> m_shared;
    const bool m_toServer;
    std::unique_ptr<TArchive> m_archive;
    std::unique_ptr<TArchiveQueue> m_queue;
    QList<TArchiveInput> m_unwritten; // taken from Submit, not yet on disk
    qint64 m_queued = 0;              // in the local queue
    qint64 m_queuedJobEvents = 0;     // of m_queued
    QDeadlineTimer m_retryAt;         // the archive (from the queue); expired: try at once
    QDeadlineTimer m_localRetryAt;    // the local file (the SQLite archive itself without a server)
    int m_announced = -1;
    int m_announcedEvents = -1;
    qint64 m_refusedAnnounced = -1;
};

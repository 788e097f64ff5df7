/*
 * Moves submitted records and job events into the archive on the writer's worker thread. Run loops
 * over Sleep, TakeIncoming and WriteUnwritten: with a server the items go into the local queue and
 * Drain sends them on, otherwise they go straight into the archive. Submitting threads and the
 * worker meet in the shared state, whose incoming list, counts and stop flag are guarded by its
 * mutex. An item's journal note is dropped only after the queue or the archive has taken it, so a
 * kill in between repeats work instead of losing a record.
 */
#include "ArchiveWriterWork.h"

#include "ArchiveWriter.h"
#include "ByteFiles.h"
#include "UAddrDef.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// Between two batches Drain puts new submissions on disk and looks for a stop; 450 queued items go
// as 200, 200 and 50.
constexpr int kDrainBatch = 200;
constexpr qint64 kMaxRecordFileSize = 1024 * 1024;

qsizetype JobEventsIn(const QList<TArchiveInput> &inputs)
{
    return std::count_if(inputs.cbegin(), inputs.cend(), [](const TArchiveInput &i) { return !i.jobEvent.isEmpty(); });
}

QString ConflictText(const TArchiveInput &input)
{
    const TCdtInfo record = ParseRecordText(input.fileBytes);
    return QStringLiteral("The record \"%1\" of %2 was archived beside an earlier one with the same name and "
                          "date-time but other contents.")
        .arg(ShowText(record.Name), ShowText(record.DateTime));
}

} // namespace

// The caller holds the mutex. The worker's share is already split into records and events, while
// incoming mixes them: with 3 records held and 3 incoming inputs, 1 of them an event, waiting is 3
// + 3 - 1 = 5.
void TArchiveWriterShared::CountWaiting()
{
    const qsizetype events = JobEventsIn(incoming);
    waiting = static_cast<int>(workerHoldsRecords + incoming.size() - events);
    waitingJobEvents = static_cast<int>(workerHoldsEvents + events);
}

// The lock is held while the news runs, so the writer's destructor, which clears owner under the
// same mutex, cannot finish in the middle of a signal. Once owner is null, news is dropped.
void TArchiveWriterShared::Tell(const std::function<void(TArchiveWriter &)> &news)
{
    QMutexLocker lock(&ownerMutex);
    if (owner)
        news(*owner);
}

TArchiveWriterWork::TArchiveWriterWork(std::shared_ptr<TArchiveWriterShared> shared)
    : m_shared(std::move(shared)), m_toServer(m_shared->settings.backend == ArchiveBackend::PostgreSql)
{
}

TArchive &TArchiveWriterWork::Archive()
{
    // Opened at first use and again after Failed has dropped it. If opening throws, the pointer
    // stays null and the next call tries again.
    if (!m_archive)
        m_archive = std::make_unique<TArchive>(m_shared->settings);
    return *m_archive;
}

TArchiveQueue &TArchiveWriterWork::Queue()
{
    if (!m_queue) {
        m_queue = std::make_unique<TArchiveQueue>(m_shared->settings);
        // Read from the queue itself, so items left by an earlier run count too, and a reopened
        // queue corrects the numbers.
        m_queued = m_queue->Length();
        m_queuedJobEvents = m_queue->JobEvents();
    }
    return *m_queue;
}

void TArchiveWriterWork::Publish()
{
    int waiting = 0;
    int events = 0;
    {
        QMutexLocker lock(&m_shared->mutex);
        const qsizetype unwrittenEvents = JobEventsIn(m_unwritten);
        // m_queued counts records and events together. With 4 unwritten (1 event) and 10 queued (2
        // events) this gives 4 - 1 + 10 - 2 = 11 records, and 3 events below.
        m_shared->workerHoldsRecords = m_unwritten.size() - unwrittenEvents + m_queued - m_queuedJobEvents;
        m_shared->workerHoldsEvents = unwrittenEvents + m_queuedJobEvents;
        m_shared->CountWaiting();
        waiting = m_shared->waiting;
        events = m_shared->waitingJobEvents;
    }
    // Announced with the mutex released: a directly connected slot may call Submit, which locks
    // it.
    if (waiting != m_announced || events != m_announcedEvents) {
        m_announced = waiting;
        m_announcedEvents = events;
        m_shared->Tell([waiting, events](TArchiveWriter &w) { emit w.WaitingChanged(waiting, events); });
    }
}

void TArchiveWriterWork::SetProblem(const QString &problem)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->problem == problem)
            return;
        m_shared->problem = problem;
    }
    m_shared->Tell([problem](TArchiveWriter &w) { emit w.ProblemChanged(problem); });
}

void TArchiveWriterWork::PublishRefused(const TRefusedSummary &summary)
{
    m_shared->refused = summary.count;
    if (summary.count == m_refusedAnnounced)
        return;
    m_refusedAnnounced = summary.count;
    const QString reason = summary.reasons.value(0);
    m_shared->Tell([count = summary.count, reason](TArchiveWriter &w) { emit w.RefusedChanged(count, reason); });
}

void TArchiveWriterWork::AdoptOrphans()
{
    TArchiveJournal *journal = m_shared->journal.get();
    if (!journal)
        return;
    const QList<TJournalEntry> adopted = journal->AdoptOrphans();
    for (const TJournalEntry &entry : adopted) {
        if (!entry.path.isEmpty()) {
            TArchiveInput input;
            input.journalId = entry.id;
            const QFileInfo info(QFile::decodeName(entry.path));
            input.origin.fileName = QFile::encodeName(info.fileName());
            input.origin.sourceFolder = info.absolutePath();
            try {
                // Checked before reading, so an oversized file is never loaded; the throw lands in
                // the catch below, which drops the note and with it the entry's events.
                if (info.size() > kMaxRecordFileSize)
                    throw EAppError(QStringLiteral("%1: larger than 1 MiB").arg(ShowPath(entry.path)));
                input.fileBytes = ReadWholeFile(entry.path);
            } catch (const EAppError &) {
                // Deleted (or replaced by something else) since it was
                // saved: nothing left to archive, nor to place.
                journal->Done({entry.id});
                continue;
            }
            input.origin = input.origin.Completed();
            m_unwritten.append(input);
        }
        for (const QByteArray &event : entry.events)
            m_unwritten.append(TArchiveInput{{}, {}, entry.id, event});
    }
}

// Moves the counts along with the items under one lock, so the totals stay the same. The stop flag
// is read under that lock too: when it returns true, everything submitted before the stop has been
// taken.
bool TArchiveWriterWork::TakeIncoming()
{
    QMutexLocker lock(&m_shared->mutex);
    const qsizetype events = JobEventsIn(m_shared->incoming);
    m_unwritten += m_shared->incoming;
    m_shared->workerHoldsRecords += m_shared->incoming.size() - events;
    m_shared->workerHoldsEvents += events;
    m_shared->incoming.clear();
    return m_shared->stop;
}

// The list is cleared only at the end, so an exception on the way leaves all of it for the next
// try.
void TArchiveWriterWork::WriteUnwritten()
{
    if (m_unwritten.isEmpty())
        return;
    if (m_toServer) {
        Queue().Append(m_unwritten);
        // Added after Append, because Queue() may have just opened the queue and set the counts
        // from its contents: 5 found and 3 appended make 8.
        m_queued += m_unwritten.size();
        m_queuedJobEvents += JobEventsIn(m_unwritten);
        QList<qint64> noted;
        for (const TArchiveInput &input : m_unwritten)
            noted << input.journalId;
        // One note covers a record and its events. They were added to incoming under one lock, so
        // they are in this list together and the note does not go too early.
        if (m_shared->journal)
            m_shared->journal->Done(noted);
    } else {
        const QList<TStored> outcomes = Store(m_unwritten);
        Settle(m_unwritten, outcomes);
    }
    m_unwritten.clear();
}

// Splits the inputs into runs of one kind and stores them in turn, so order is kept: record,
// record, event, record becomes three runs. Outcomes are joined in input order, which Settle
// relies on. If a later run throws, the outcomes of earlier ones are lost and the caller offers
// the whole list again.
QList<TStored> TArchiveWriterWork::Store(const QList<TArchiveInput> &inputs)
{
    QList<TStored> outcomes;
    for (qsizetype first = 0; first < inputs.size();) {
        const bool events = !inputs.at(first).jobEvent.isEmpty();
        qsizetype end = first + 1;
        while (end < inputs.size() && !inputs.at(end).jobEvent.isEmpty() == events)
            ++end;
        const QList<TArchiveInput> run = inputs.mid(first, end - first);
        if (events) {
            QList<QByteArray> bytes;
            for (const TArchiveInput &input : run)
                bytes << input.jobEvent;
            if (!m_shared->eventStore)
                throw EAppError(QStringLiteral("%1 job events wait for a program that stores them")
                                    .arg(bytes.size()));
            outcomes += m_shared->eventStore->Store(Archive().Connection(), bytes);
        } else {
            outcomes += Archive().StoreBatch(run);
        }
        first = end;
    }
    return outcomes;
}

// Outcome i belongs to input i. Refused inputs are handed to the queue before their notes leave
// the journal; the other way round, a kill in between would lose them.
void TArchiveWriterWork::Settle(const QList<TArchiveInput> &inputs, const QList<TStored> &outcomes,
                                const QList<TQueuedRecord> &sentFromQueue)
{
    QList<TRefusedRecord> refused;
    QStringList conflicts;
    QList<qint64> noted;
    for (qsizetype i = 0; i < outcomes.size(); ++i) {
        const TStored &outcome = outcomes.at(i);
        if (outcome.outcome == StoreOutcome::Conflict)
            conflicts << ConflictText(inputs.at(i));
        if (outcome.outcome == StoreOutcome::Refused || outcome.outcome == StoreOutcome::NotARecord)
            refused.append(TRefusedRecord{inputs.at(i), outcome.reason});
        noted << inputs.at(i).journalId;
    }
    if (!refused.isEmpty() || !sentFromQueue.isEmpty())
        Queue().Settle(sentFromQueue, refused);
    if (!refused.isEmpty())
        PublishRefused(Queue().Refused());
    if (m_shared->journal)
        m_shared->journal->Done(noted);
    for (const QString &conflict : conflicts)
        m_shared->Tell([conflict](TArchiveWriter &w) { emit w.ConflictStored(conflict); });
}

// Returns false when a stop cut it short, true when the queue is empty. If Store throws, Settle is
// not reached and the batch stays queued for the retry.
bool TArchiveWriterWork::Drain()
{
    while (m_queued > 0) {
        const QList<TQueuedRecord> batch = Queue().Oldest(kDrainBatch);
        QList<TArchiveInput> inputs;
        for (const TQueuedRecord &r : batch)
            inputs.append(r.input);
        const QList<TStored> outcomes = Store(inputs);
        Settle(inputs, outcomes, batch);
        m_queued = Queue().Length();
        m_queuedJobEvents = Queue().JobEvents();
        // Records saved meanwhile go to disk between batches, so a long
        // catch-up never leaves them only in memory.
        const bool stop = TakeIncoming();
        WriteUnwritten();
        Publish();
        if (stop)
            return false;
    }
    return true;
}

void TArchiveWriterWork::Failed(const EAppError &error, QDeadlineTimer &retryAt)
{
    // Mostly an archive that cannot be reached or is held by another
    // program: the records wait (in the queue, or in memory and the
    // journal) and a fresh connection is tried after the pause.
    m_archive.reset();
    // m_queued keeps its value, so Sleep still knows that something waits for the retry.
    m_queue.reset();
    retryAt = QDeadlineTimer(m_shared->retryMs.load());
    Publish();
    SetProblem(error.message());
    m_shared->Tell([](TArchiveWriter &w) { emit w.Tried(false); });
}

// Returns on a stop, on new input, or when a retry that has something to do is due. The conditions
// are checked under the mutex that wait releases, so no wake-up is lost between check and wait.
void TArchiveWriterWork::Sleep()
{
    QMutexLocker lock(&m_shared->mutex);
    for (;;) {
        if (m_shared->stop || !m_shared->incoming.isEmpty())
            break;
        if (m_shared->retryNow) {
            m_retryAt = QDeadlineTimer(0);
            m_localRetryAt = QDeadlineTimer(0);
            m_shared->retryNow = false;
        }
        // Only deadlines with items behind them count: with both kinds waiting, 5 s and 30 s away,
        // it sleeps 5 s; with neither, until woken.
        QDeadlineTimer until(QDeadlineTimer::Forever);
        if (!m_unwritten.isEmpty())
            until = qMin(until, m_localRetryAt);
        if (m_queued > 0)
            until = qMin(until, m_retryAt);
        if (until.hasExpired())
            break;
        m_shared->wake.wait(&m_shared->mutex, until);
    }
}

void TArchiveWriterWork::Run()
{
    try {
        // Before the first TakeIncoming, so what earlier runs left goes ahead of this run's
        // records.
        AdoptOrphans();
        PublishRefused(Queue().Refused());
    } catch (const EAppError &error) {
        Failed(error, m_localRetryAt);
    }
    Publish();

    for (;;) {
        Sleep();
        const bool stop = TakeIncoming();
        Publish();
        try {
            // While the local file fails, records are written again only at
            // the retry, and once more when stopping.
            if (stop || m_localRetryAt.hasExpired()) {
                // Asked before WriteUnwritten empties the list. With a server, success is reported
                // only after Drain.
                const bool direct = !m_toServer && !m_unwritten.isEmpty();
                WriteUnwritten();
                if (direct) {
                    SetProblem(QString());
                    m_shared->Tell([](TArchiveWriter &w) { emit w.Tried(true); });
                }
            }
            Publish();
        } catch (const EAppError &error) {
            Failed(error, m_localRetryAt);
            if (stop)
                break;
            continue;
        }
        // What was held is on disk by now; a stop does not start another try at the server.
        if (stop)
            break;
        // Does not ask for m_toServer: items found in the queue are drained into a local archive
        // as well.
        if (m_queued == 0 || !m_retryAt.hasExpired())
            continue;
        try {
            if (!Drain())
                break;
            SetProblem(QString());
            m_shared->Tell([](TArchiveWriter &w) { emit w.Tried(true); });
        } catch (const EAppError &error) {
            Failed(error, m_retryAt);
        }
    }
    {
        // Submit may still append while this counts, hence the lock. Both numbers are 0 when the
        // last write succeeded and nothing came after it.
        QMutexLocker lock(&m_shared->mutex);
        const qsizetype events = JobEventsIn(m_unwritten) + JobEventsIn(m_shared->incoming);
        m_shared->onlyInJournal = static_cast<int>(m_unwritten.size() + m_shared->incoming.size() - events);
        m_shared->onlyInJournalJobEvents = static_cast<int>(events);
    }
    m_archive.reset();
    m_queue.reset();
}

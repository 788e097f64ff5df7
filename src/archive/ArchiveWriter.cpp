#include "ArchiveWriter.h"

#include "ArchiveQueue.h"
#include "UAddrDef.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

constexpr int kDrainBatch = 200;

QString ConflictText(const TArchiveInput &input)
{
    const TCdtInfo record = ParseRecordText(input.fileBytes);
    return QStringLiteral("The record \"%1\" of %2 was archived beside an earlier one with the same name and "
                          "date-time but other contents.")
        .arg(ShowText(record.Name), ShowText(record.DateTime));
}

} // namespace

TArchiveWriter::TArchiveWriter(const TArchiveSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

void TArchiveWriter::Start()
{
    if (!m_settings.enabled || m_thread)
        return;
    m_thread = QThread::create([this] { Run(); });
    m_thread->setObjectName(QStringLiteral("archive writer"));
    m_thread->start();
}

TArchiveWriter::~TArchiveWriter()
{
    // Never started, but given records: the worker still puts them on disk.
    bool given = false;
    {
        QMutexLocker lock(&m_mutex);
        given = !m_incoming.isEmpty();
    }
    if (given)
        Start();
    if (!m_thread)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    m_thread->wait();
    delete m_thread;
}

void TArchiveWriter::Submit(const QByteArray &fileBytes, const QByteArray &fileName, const QString &sourceFolder)
{
    if (!m_settings.enabled)
        return;
    TArchiveInput input;
    input.fileBytes = fileBytes;
    input.origin.fileName = fileName;
    input.origin.sourceFolder = sourceFolder;
    // The time it was archived is now, not when the worker gets to it.
    input.origin = input.origin.Completed();
    {
        QMutexLocker lock(&m_mutex);
        m_incoming.append(input);
        m_waiting = static_cast<int>(m_workerHolds + m_incoming.size());
        m_wake.wakeAll();
    }
    // WaitingChanged comes from the worker, which announces the record as
    // soon as it takes it: one thread, so the counts arrive in order.
}

void TArchiveWriter::RetryNow()
{
    QMutexLocker lock(&m_mutex);
    m_retryNow = true;
    m_wake.wakeAll();
}

void TArchiveWriter::SetRetryInterval(int milliseconds)
{
    m_retryMs = qMax(0, milliseconds);
}

void TArchiveWriter::Publish(qint64 workerHolds)
{
    int waiting = 0;
    {
        QMutexLocker lock(&m_mutex);
        m_workerHolds = workerHolds;
        waiting = static_cast<int>(m_workerHolds + m_incoming.size());
        m_waiting = waiting;
    }
    if (waiting != m_announced) {
        m_announced = waiting;
        emit WaitingChanged(waiting);
    }
}

void TArchiveWriter::SetProblem(const QString &problem)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_problem == problem)
            return;
        m_problem = problem;
    }
    emit ProblemChanged(problem);
}

// The worker. It owns its connections: Qt ties each to the thread that
// opened it.
void TArchiveWriter::Run()
{
    const bool toServer = m_settings.backend == ArchiveBackend::PostgreSql;
    std::unique_ptr<TArchive> archive;    // the SQLite archive, or the server
    std::unique_ptr<TArchiveQueue> queue; // with a server: the local queue
    QList<TArchiveInput> unwritten;       // taken from Submit, not yet on disk
    qint64 queued = 0;                    // in the local queue
    bool serverDue = toServer;            // an earlier run may have left records waiting
    QDeadlineTimer retryAt;               // expired: try at once

    const auto publish = [&] { Publish(unwritten.size() + queued); };

    // Takes what Submit handed over; counted as the worker's from here on.
    const auto takeIncoming = [&]() -> bool {
        QMutexLocker lock(&m_mutex);
        unwritten += m_incoming;
        m_workerHolds += m_incoming.size();
        m_incoming.clear();
        return m_stop;
    };

    const auto openQueue = [&] {
        if (queue)
            return;
        queue = std::make_unique<TArchiveQueue>(m_settings);
        queued = queue->Length();
    };

    if (toServer) {
        // What an earlier run left waiting counts from the start.
        try {
            openQueue();
        } catch (const EAppError &e) {
            SetProblem(e.message());
        }
    }
    publish();

    const auto reportConflicts = [&](const QList<StoreOutcome> &outcomes, const QList<TArchiveInput> &inputs) {
        for (qsizetype i = 0; i < outcomes.size(); ++i)
            if (outcomes.at(i) == StoreOutcome::Conflict)
                emit ConflictStored(ConflictText(inputs.at(i)));
    };

    // Puts what Submit handed over onto disk: into the SQLite archive, or
    // into the local queue ahead of the server.
    const auto writeUnwritten = [&] {
        if (unwritten.isEmpty())
            return;
        if (toServer) {
            openQueue();
            queue->Append(unwritten);
            queued += unwritten.size();
        } else {
            if (!archive)
                archive = std::make_unique<TArchive>(m_settings);
            reportConflicts(archive->StoreBatch(unwritten), unwritten);
        }
        unwritten.clear();
    };

    // Sends the queue to the server, oldest first, a batch per transaction;
    // a batch leaves the queue only once the server has committed it.
    // False when stopped before the queue was empty.
    const auto drain = [&]() -> bool {
        openQueue();
        publish();
        while (queued > 0) {
            if (!archive)
                archive = std::make_unique<TArchive>(m_settings);
            const QList<TQueuedRecord> batch = queue->Oldest(kDrainBatch);
            QList<TArchiveInput> inputs;
            for (const TQueuedRecord &r : batch)
                inputs.append(r.input);
            const QList<StoreOutcome> outcomes = archive->StoreBatch(inputs);
            queue->Remove(batch);
            queued = queue->Length();
            reportConflicts(outcomes, inputs);
            // Records saved meanwhile go to disk between batches, so a long
            // catch-up never leaves them only in memory.
            const bool stop = takeIncoming();
            writeUnwritten();
            publish();
            if (stop)
                return false;
        }
        return true;
    };

    for (;;) {
        {
            QMutexLocker lock(&m_mutex);
            while (m_incoming.isEmpty() && !m_stop && !m_retryNow && !(serverDue && retryAt.hasExpired()))
                m_wake.wait(&m_mutex, serverDue ? retryAt : QDeadlineTimer(QDeadlineTimer::Forever));
            if (m_retryNow)
                retryAt = QDeadlineTimer(0);
            m_retryNow = false;
        }
        const bool stop = takeIncoming();
        if (!unwritten.isEmpty())
            publish();
        try {
            writeUnwritten();
            publish();
        } catch (const EAppError &e) {
            // The local file failed: nowhere to keep the records but here;
            // they are tried again after a pause. (Their record files are on
            // disk, so importing the folder can always bring them in.)
            archive.reset();
            queue.reset();
            SetProblem(e.message());
            publish();
            if (stop)
                return;
            QMutexLocker lock(&m_mutex);
            if (!m_stop)
                m_wake.wait(&m_mutex, QDeadlineTimer(m_retryMs.load()));
            continue;
        }
        if (stop)
            return;
        if (!toServer) {
            SetProblem(QString());
            continue;
        }
        if (queued > 0)
            serverDue = true;
        if (!serverDue || !retryAt.hasExpired())
            continue;
        try {
            if (!drain())
                return;
            serverDue = false;
            SetProblem(QString());
        } catch (const EAppError &e) {
            // Mostly a server that cannot be reached: the records wait in the
            // queue and a fresh connection is tried after the pause.
            archive.reset();
            serverDue = true;
            retryAt = QDeadlineTimer(m_retryMs.load());
            publish();
            SetProblem(e.message());
        }
    }
}

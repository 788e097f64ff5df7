#include "ArchiveWriter.h"

#include "ArchiveWriterWork.h"
#include "ByteFiles.h"

#include <QThread>

#include <optional>

TArchiveWriter::TArchiveWriter(const TArchiveSettings &settings, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<TArchiveWriterShared>(settings))
{
    m_shared->owner = this;
    if (!settings.enabled)
        return;
    try {
        m_shared->journal =
            std::make_unique<TArchiveJournal>(TArchiveJournal::FolderFor(settings.LocalFile()));
    } catch (const EAppError &error) {
        // Records are still archived; only a kill before they are is not
        // covered.
        m_shared->journalProblem = error.message();
    }
}

TArchiveWriter::~TArchiveWriter()
{
    if (!m_thread && m_shared->settings.enabled) {
        // Never started, but given records: the worker still puts them on
        // disk.
        QMutexLocker lock(&m_shared->mutex);
        if (!m_shared->incoming.isEmpty()) {
            lock.unlock();
            Start();
        }
    }
    {
        QMutexLocker lock(&m_shared->ownerMutex);
        m_shared->owner = nullptr;
    }
    if (!m_thread)
        return;
    RequestStop();
    if (WaitStopped(QDeadlineTimer(m_letGo ? 0 : kStopBoundMs))) {
        delete m_thread;
        return;
    }
    // Still hanging on a server that does not answer: it is let go. What it
    // holds is in the local queue or the journal; the thread deletes itself
    // should it ever return, and shares nothing with this object.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

void TArchiveWriter::Start()
{
    if (!m_shared->settings.enabled || m_thread)
        return;
    m_thread = QThread::create([shared = m_shared] {
        TArchiveWriterWork(shared).Run();
        shared->stopped = true;
        shared->Tell([](TArchiveWriter &w) { emit w.Stopped(); });
    });
    m_thread->setObjectName(QStringLiteral("archive writer"));
    m_thread->start();
}

qint64 TArchiveWriter::Noted(const QByteArray &fileBytes, const QByteArray &fileName, const QString &folder,
                            qint64 replaces)
{
    if (!m_shared->settings.enabled || !m_shared->journal)
        return 0;
    std::optional<QList<QByteArray>> earlier;
    if (replaces != 0) {
        QMutexLocker lock(&m_shared->mutex);
        if (m_shared->notedEvents.contains(replaces))
            earlier = m_shared->notedEvents.take(replaces);
    }
    QList<QByteArray> events;
    if (earlier) {
        // The crew saw the record placed once, at its position: the whole
        // file takes the partial one's place there, under the same ids.
        events = m_shared->eventStore && !earlier->isEmpty()
                     ? m_shared->eventStore->Retarget(*earlier, fileBytes, fileName)
                     : *earlier;
    } else if (m_follower) {
        events = m_follower(fileBytes, fileName);
    }
    QByteArray path = NativePath(folder);
    if (!path.endsWith('/'))
        path += '/';
    const qint64 id = m_shared->journal->Add(path + fileName, events);
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->notedEvents.insert(id, events);
    }
    if (replaces != 0)
        m_shared->journal->Done({replaces});
    return id;
}

void TArchiveWriter::Submit(const QByteArray &fileBytes, const QByteArray &fileName, const QString &sourceFolder,
                            qint64 noteId)
{
    if (!m_shared->settings.enabled)
        return;
    TArchiveInput input;
    input.fileBytes = fileBytes;
    input.origin.fileName = fileName;
    input.origin.sourceFolder = sourceFolder;
    input.journalId = noteId;
    // The time it was archived is now, not when the worker gets to it.
    input.origin = input.origin.Completed();
    QList<QByteArray> events;
    qint64 eventsNote = noteId;
    if (noteId != 0) {
        QMutexLocker lock(&m_shared->mutex);
        events = m_shared->notedEvents.take(noteId);
    } else if (m_follower) {
        events = m_follower(fileBytes, fileName);
        if (!events.isEmpty() && m_shared->journal)
            eventsNote = m_shared->journal->Add({}, events);
    }
    QMutexLocker lock(&m_shared->mutex);
    m_shared->incoming.append(input);
    // Right behind the record they place, whoever else submits meanwhile.
    for (const QByteArray &event : events)
        m_shared->incoming.append(TArchiveInput{{}, {}, eventsNote, event});
    m_shared->CountWaiting();
    m_shared->wake.wakeAll();
    // WaitingChanged comes from the worker, which announces the record as
    // soon as it takes it: one thread, so the counts arrive in order.
}

void TArchiveWriter::Dropped(qint64 noteId)
{
    if (noteId == 0 || !m_shared->journal)
        return;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->notedEvents.remove(noteId);
    }
    m_shared->journal->Done({noteId});
}

void TArchiveWriter::SetEventStore(std::shared_ptr<const TArchiveEventStore> store)
{
    m_shared->eventStore = std::move(store);
}

void TArchiveWriter::SubmitJobEvents(const QList<QByteArray> &events)
{
    if (!m_shared->settings.enabled || events.isEmpty())
        return;
    // On disk before the caller moves on.
    const qint64 note = m_shared->journal ? m_shared->journal->Add({}, events) : 0;
    QMutexLocker lock(&m_shared->mutex);
    for (const QByteArray &event : events)
        m_shared->incoming.append(TArchiveInput{{}, {}, note, event});
    m_shared->CountWaiting();
    m_shared->wake.wakeAll();
}

void TArchiveWriter::SetRecordFollower(RecordFollower follower)
{
    m_follower = std::move(follower);
}

int TArchiveWriter::WaitingJobEvents() const
{
    return m_shared->waitingJobEvents.load();
}

int TArchiveWriter::Waiting() const
{
    return m_shared->waiting.load();
}

qint64 TArchiveWriter::Refused() const
{
    return m_shared->refused.load();
}

int TArchiveWriter::OnlyInJournal() const
{
    return m_shared->onlyInJournal.load();
}

int TArchiveWriter::OnlyInJournalJobEvents() const
{
    return m_shared->onlyInJournalJobEvents.load();
}

bool TArchiveWriter::KeepsJournal() const
{
    return m_shared->journal != nullptr;
}

void TArchiveWriter::RetryNow()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->retryNow = true;
    m_shared->wake.wakeAll();
}

void TArchiveWriter::SetRetryInterval(int milliseconds)
{
    m_shared->retryMs = qMax(0, milliseconds);
}

void TArchiveWriter::RequestStop()
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->stop = true;
    m_shared->wake.wakeAll();
}

bool TArchiveWriter::WaitStopped(QDeadlineTimer deadline)
{
    return !m_thread || m_thread->wait(deadline);
}

bool TArchiveWriter::IsStopped() const
{
    return !m_thread || m_shared->stopped.load();
}

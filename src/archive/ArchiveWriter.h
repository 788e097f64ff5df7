#pragma once
// Archives saved records without making anyone wait: Submit only hands the
// record to a worker thread of its own, which writes it to the SQLite
// archive, or, with a server, first into the local queue on disk and then
// to the server, in the order submitted. When the server cannot be reached
// the records wait in the queue and go out when it answers again, in this
// run or the next. A record the archive refuses is set aside with the
// reason, never holding back the others.
//
// Every saved record is noted in a journal on disk the moment it is saved
// (Noted), together with the events that follow it (its placement in a job),
// and every job event submitted alone is noted before Submit returns; each
// leaves the journal once it is in the archive or the local queue. A process
// killed at any moment, or an archive file that another program keeps
// locked, leaves them to the next run, which archives them in order (also
// `fusionsplicer archive send`).
//
// Job events go the same way, in order with the records: a record and the
// event placing it reach the archive in that order, also after waiting in
// the queue. They are bytes here; the layer that makes them stores them
// (SetEventStore).
//
// No wait is without bound: every statement is limited
// (ArchiveConnection.h), and stopping the writer gives up on a worker that
// still hangs on a server after the bound; what it held is in the journal.
#include "ArchiveEventStore.h"
#include "ArchiveSettings.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <QList>

#include <functional>
#include <memory>

struct TArchiveWriterShared;

class TArchiveWriter : public QObject
{
    Q_OBJECT
public:
    // A writer for disabled settings takes nothing.
    explicit TArchiveWriter(const TArchiveSettings &settings, QObject *parent = nullptr);
    // RequestStop, then waits at most kStopBoundMs for the worker to end.
    ~TArchiveWriter() override;

    // Starts the worker (connect the signals first). It first takes over
    // what earlier runs left: the local queue, and the journals of
    // processes that ended before their records were archived.
    void Start();

    // A record file was just saved as folder/fileName: noted in the journal
    // at once, with the events the record follower makes for it (asked now,
    // so that what the crew sees is what is kept). A save that replaces the
    // noted one of the same file (the whole file after a partial) keeps the
    // replaced one's events, moved to the new bytes, and drops that note.
    // Returns the note's id, for Submit or Dropped (0 when no journal is
    // kept: the follower is then asked at Submit).
    qint64 Noted(const QByteArray &fileBytes, const QByteArray &fileName, const QString &folder,
                 qint64 replaces = 0);
    // Returns at once; safe from any thread.
    void Submit(const QByteArray &fileBytes, const QByteArray &fileName, const QString &sourceFolder,
                qint64 noteId = 0);
    // The noted record will not be submitted: a later save of the same file
    // replaced it.
    void Dropped(qint64 noteId);

    // ---- Job events ----
    // Stores the events below; set before Start. Without one, events wait
    // (in the journal or the queue) for a writer that has one.
    void SetEventStore(std::shared_ptr<const TArchiveEventStore> store);
    // Events (TJobEvent::ToBytes) to store after everything submitted so
    // far; noted in the journal before it returns, safe from any thread.
    void SubmitJobEvents(const QList<QByteArray> &events);
    // Asked by Noted (or Submit, for a record not noted), on its caller's
    // thread, for the events that follow a record (placing it in a job),
    // which are then stored right after it.
    // An empty function asks nothing.
    using RecordFollower = std::function<QList<QByteArray>(const QByteArray &fileBytes, const QByteArray &fileName)>;
    void SetRecordFollower(RecordFollower follower);
    // Job events submitted (in this run or an earlier one) that are not in
    // the archive yet.
    int WaitingJobEvents() const;

    // Records submitted (in this run or an earlier one) that are not in the
    // archive yet; job events are not counted here.
    int Waiting() const;
    // Records set aside because the archive refused them.
    qint64 Refused() const;
    // The records of this run only in the journal, not on disk in any archive
    // or queue (the local file could not be written); known once stopped.
    int OnlyInJournal() const;
    // The job events of this run only in the journal.
    int OnlyInJournalJobEvents() const;
    // Whether saved records are noted in a journal (none when its folder
    // cannot be made); without one, a record that never reached the archive
    // is brought in by importing its folder.
    bool KeepsJournal() const;
    // Tries the server again now instead of at the next retry.
    void RetryNow();
    // How long to wait after a failure before trying again.
    void SetRetryInterval(int milliseconds);

    // The worker puts what it holds on disk (it no longer tries a server)
    // and ends; returns at once. Stopped() follows.
    void RequestStop();
    // Waits until the worker has ended, or the deadline; false when it has
    // not (then it still hangs on the archive).
    bool WaitStopped(QDeadlineTimer deadline);
    bool IsStopped() const;
    // The destructor then waits no more: a worker still hanging on the
    // archive is let go at once (the caller has waited already).
    void LetGo() { m_letGo = true; }

    // How long the destructor waits for a stopping worker: a statement's
    // bound, and then the local file's.
    static constexpr int kStopBoundMs = 12000;

signals:
    // From the worker thread (so connections to it are queued), in order:
    // the records waiting, whenever they or the job events waiting change.
    void WaitingChanged(int waiting, int jobEvents);
    // What went wrong last, in plain words (what it waits for, when it
    // waits); empty once writing works again. The records concerned are
    // kept waiting (Waiting() says how many).
    void ProblemChanged(const QString &problem);
    // A record stored beside an earlier one of the same name and date-time
    // whose bytes differ.
    void ConflictStored(const QString &message);
    // Records set aside as refused (count), with the latest reason.
    void RefusedChanged(qint64 count, const QString &reason);
    // The worker tried the archive (the server, with one) after records
    // waited: ok when everything waiting went in.
    void Tried(bool ok);
    // The worker has ended.
    void Stopped();

private:
    std::shared_ptr<TArchiveWriterShared> m_shared;
    RecordFollower m_follower;
    class QThread *m_thread = nullptr;
    bool m_letGo = false;
};

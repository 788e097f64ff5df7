#pragma once
// Archives saved records without making anyone wait: Submit only hands the
// record to a worker thread of its own, which writes it to the SQLite
// archive, or, with a server, first into the local queue on disk and then
// to the server, in the order submitted. When the server cannot be reached
// the records wait in the queue and go out when it answers again, in this
// run or the next. Destroying the writer (closing the program) puts what was
// submitted into the local file first, so nothing submitted is lost.
#include "Archive.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>
#include <memory>

class QThread;

class TArchiveWriter : public QObject
{
    Q_OBJECT
public:
    // A writer for disabled settings takes nothing.
    explicit TArchiveWriter(const TArchiveSettings &settings, QObject *parent = nullptr);
    ~TArchiveWriter() override;

    // Starts the worker (connect the signals first); with a server it then
    // sends what an earlier run left waiting. Records submitted before are
    // kept for it.
    void Start();

    // Returns at once; safe from any thread.
    void Submit(const QByteArray &fileBytes, const QByteArray &fileName, const QString &sourceFolder);

    // Records submitted (in this run or an earlier one) that are not in the
    // archive yet.
    int Waiting() const { return m_waiting.load(); }
    // Tries the server again now instead of at the next retry.
    void RetryNow();
    // How long to wait after a failure before trying the server again.
    void SetRetryInterval(int milliseconds);

signals:
    // From the worker thread (so connections to it are queued), in order.
    void WaitingChanged(int waiting);
    // What went wrong last, in plain words; empty once writing works again.
    // The records concerned are kept waiting (Waiting() says how many).
    void ProblemChanged(const QString &problem);
    // A record stored beside an earlier one of the same name and date-time
    // whose bytes differ.
    void ConflictStored(const QString &message);

private:
    void Run();
    // Sets what the worker holds (in memory and in the local queue) and
    // updates Waiting(); both under m_mutex, so the count never misses a
    // record on its way from Submit to the worker.
    void Publish(qint64 workerHolds);
    void SetProblem(const QString &problem);

    TArchiveSettings m_settings;
    QThread *m_thread = nullptr;
    std::atomic<int> m_waiting{0};
    std::atomic<int> m_retryMs{10000};
    int m_announced = -1; // the worker's last WaitingChanged

    // Shared with the worker under m_mutex.
    QMutex m_mutex;
    QWaitCondition m_wake;
    QList<TArchiveInput> m_incoming;
    qint64 m_workerHolds = 0;
    bool m_stop = false;
    bool m_retryNow = false;
    QString m_problem;
};

#pragma once
// The archive side of "fusionsplicer fetch": every record the fetch saves is
// also handed to the archive writer. The record files are the first copy, so
// nothing here decides the fetch's exit status: an archive that cannot be
// used is a warning on standard error, never a lost file.
#include "ArchiveSettings.h"
#include "JobPlacer.h"
#include "SavedRecordHandOff.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class TArchiveWriter;

class TFetchArchive
{
public:
    // Reads the archive settings and starts the writer (which first takes
    // over what earlier runs left: the queue of records waiting for a
    // server, saved records a killed run never archived). An archive that is
    // off takes nothing; settings it cannot use keep the records in the
    // local queue, and say why at the end.
    TFetchArchive();
    ~TFetchArchive();

    void Submit(const QByteArray &fileBytes, const QByteArray &fileName, const QString &sourceFolder);

    // ---- Jobs ----
    // Every record submitted from now on is placed in the job, from `first`
    // on, by the placer's rules (JobPlacer.h) over the job's `state`;
    // `placed` hears what became of each record (when it goes to the
    // archive writer). Throws EPlacementRefused when `first` may not take a
    // record.
    // Kind Move moves the records the job holds (JobPlacer.h).
    void PlaceInJob(const TJobDefinition &job, const TPlacementPoint &first, const TPlacingState &state,
                    const TPlacingRules &rules, std::function<void(const TPlaceResult &)> placed = {},
                    JobEventKind kind = JobEventKind::Place);
    const TJobPlacer &Placer() const { return m_placer; }
    // What the placing did: "placed 4: C1 T5 S18-S21; ...".
    const TPlacingTally &Tally() const { return m_tally; }
    // Job events to store after what was submitted so far.
    void SubmitJobEvents(const QList<TJobEvent> &events);

    // Tries the archive once more and gives it a bounded moment to take the
    // records (saying so on standard error when it takes long), then stops
    // the writer, which puts everything on disk (in the archive or the local
    // queue; or, when even the local file cannot be written, leaves it in
    // the journal for the next run), and says on standard error what did not
    // reach the archive. All of it within kFinishLimitS seconds, however the
    // archive stalls. interactive: a terminal watches, so success is said
    // too.
    void Finish(bool interactive);
    // Finish gave up on a writer that still hangs on the archive: the
    // process should end without waiting for it (std::_Exit).
    bool Abandoned() const { return m_abandoned; }

    // For "archive send": waits while the writer takes what waits (the
    // local queue, the records of runs that ended early), for as long as it
    // makes progress, then stops it. How many went and how many are left.
    struct TSent
    {
        int sent = 0; // records
        int left = 0;
        int placementsSent = 0; // job events
        int placementsLeft = 0;
        QString problem; // why some are left
    };
    TSent Send();

    static constexpr int kFinishLimitS = 25;

private:
    // What the writer's worker tells, kept for the main thread.
    struct TWorkerNews
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool announced = false; // the worker has counted what it holds
        int waiting = 0; // records
        int waitingEvents = 0;
        int mostWaiting = 0;
        int mostWaitingEvents = 0;
        int failures = 0; // attempts at the archive that failed
        QString problem;
        QStringList conflicts;
        qint64 refused = -1; // set aside; -1 until the worker has said
        qint64 refusedAtStart = -1;
        QString refusedReason;
    };

    // Until nothing waits, an attempt fails, or the limit; with
    // whileProgressing, the limit counts from the last progress.
    void WaitForTheArchive(std::chrono::milliseconds limit, bool whileProgressing);
    void Stop(std::chrono::steady_clock::time_point deadline);
    void Report(bool interactive) const;

    TArchiveSettings m_settings;
    std::unique_ptr<TArchiveWriter> m_writer;
    TSavedRecordHandOff m_handOff;
    TJobPlacer m_placer;
    TPlacingTally m_tally;
    int m_placements = 0;
    // Shared with the writer's thread through its signals; outlives it.
    std::shared_ptr<TWorkerNews> m_news = std::make_shared<TWorkerNews>();
    int m_submitted = 0;
    bool m_abandoned = false;
};

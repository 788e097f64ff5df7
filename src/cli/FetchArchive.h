#pragma once
// The archive side of "fusionsplicer fetch": every record the fetch saves is
// also handed to the archive writer. The record files are the first copy, so
// nothing here decides the fetch's exit status: an archive that cannot be
// used is a warning on standard error, never a lost file.
#include "ArchiveSettings.h"
#include "SavedRecordHandOff.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <memory>
#include <mutex>

class TArchiveWriter;

class TFetchArchive
{
public:
    // Reads the archive settings and starts the writer (with a server, it
    // also sends what an earlier run left waiting). Settings that cannot be
    // read, or an archive that is off, leave it taking nothing; the former is
    // said on standard error at once.
    TFetchArchive();
    ~TFetchArchive();

    void Submit(const QByteArray &fileBytes, const QByteArray &fileName, const QString &sourceFolder);

    // Gives the writer a moment to catch up (with a server that answers),
    // then closes it, which puts everything submitted on disk, in the archive
    // or in the local queue, and says on standard error what did not reach
    // the archive. interactive: a terminal watches, so success is said too.
    void Finish(bool interactive);

private:
    // What the writer's worker tells, kept for the main thread.
    struct TWorkerNews
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool announced = false; // the worker has counted what it holds
        int waiting = 0;
        QString problem;
        QStringList conflicts;
    };

    bool CaughtUp();
    void Report(const TWorkerNews &news, bool interactive) const;

    TArchiveSettings m_settings;
    std::unique_ptr<TArchiveWriter> m_writer;
    TSavedRecordHandOff m_handOff;
    // Shared with the writer's thread through its signals; outlives it.
    std::shared_ptr<TWorkerNews> m_news = std::make_shared<TWorkerNews>();
    int m_submitted = 0;
};

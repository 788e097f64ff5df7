#pragma once
// What this run handed to the archive that is not yet in the archive or its
// local queue, noted on disk before the caller moves on: the record files
// saved, and the job events (placements, moves, undos) with them, in the
// order made. Both reach the archive through memory (a record one record
// late, then a worker's batch); a process killed meanwhile, or an archive
// file that another program keeps locked until the end, would otherwise
// lose them. The next run reads the journals their processes left and
// archives what they name, in the same order; the archive stores each
// record and each event once, so an entry sent twice does no harm.
//
// One journal per process, beside the archive's local file; a lock file says
// its process still runs. Safe to use from any thread.
//
// A line per entry, appended: its id, the record file's path (empty for
// events alone) and the events, each percent-encoded and apart by a space;
// "-" and ids: those entries are done.
#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QString>

#include <memory>

struct TJournalEntry
{
    qint64 id = 0;
    QByteArray path;           // the record file; empty: events alone
    QList<QByteArray> events;  // stored right after the record, in order
};

// How many records and events entries name (each record file once).
struct TJournalCounts
{
    int records = 0;
    int events = 0;
};

class TArchiveJournal
{
public:
    // This process's journal in the folder (made when missing). Throws
    // EAppError naming the folder when no journal can be kept there.
    explicit TArchiveJournal(const QString &folder);
    // Removes the journal when nothing is pending; otherwise leaves it for
    // the next run.
    ~TArchiveJournal();
    TArchiveJournal(const TArchiveJournal &) = delete;
    TArchiveJournal &operator=(const TArchiveJournal &) = delete;

    // A record file was saved at path (the file system's bytes), or, with an
    // empty path, events were made; returns the entry's id. A failure to
    // note it is kept for Problem(), never thrown: the record file itself is
    // saved and stays.
    qint64 Add(const QByteArray &path, const QList<QByteArray> &events = {});
    // These entries are in the archive or its queue (or were replaced by a
    // later save of the same file).
    void Done(const QList<qint64> &ids);
    TJournalCounts Pending() const;
    QString Problem() const;

    // Takes over the journals whose processes ended before what they name
    // was archived, oldest first: their entries are added to this journal
    // (a record file once, with the events of its latest save) and returned
    // with their new ids, and those journals removed.
    QList<TJournalEntry> AdoptOrphans();

    // What the journals of ended processes in the folder still name (for a
    // status); changes nothing.
    static TJournalCounts OrphanedEntries(const QString &folder);

    // Where the journals of the archive whose local file is this live.
    static QString FolderFor(const QString &localArchiveFile);

private:
    void Append(const QByteArray &line);
    void Rewrite();

    mutable QMutex m_mutex;
    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QList<TJournalEntry> m_pending; // in the order added
    qint64 m_nextId = 1;
    int m_stale = 0; // lines in the file for entries done since the last rewrite
    QString m_problem;
};

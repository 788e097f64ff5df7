#pragma once
// The record files saved in this run that are not yet in the archive or its
// local queue, noted on disk the moment each is saved. Saved records reach
// the archive through memory (one record late, then a worker's batch); a
// process killed meanwhile, or an archive file that another program keeps
// locked until the end, would otherwise leave saved files that no archive
// ever hears of. The next run reads the journals their processes left and
// archives those files.
//
// One journal per process, beside the archive's local file; a lock file says
// its process still runs. Safe to use from any thread.
#include <QByteArray>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QString>

#include <memory>
#include <set>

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

    // A record file was saved at path (the file system's bytes); returns
    // its entry's id. A failure to note it is kept for Problem(), never
    // thrown: the record file itself is saved and stays.
    qint64 Add(const QByteArray &path);
    // These entries are in the archive or its queue (or were replaced by a
    // later save of the same file).
    void Done(const QList<qint64> &ids);
    int Pending() const;
    QString Problem() const;

    // Takes over the journals whose processes ended before their records
    // were archived, oldest first: their files are added to this journal
    // (each once) and returned with their ids, and those journals removed.
    QList<QPair<qint64, QByteArray>> AdoptOrphans();

    // How many saved files the journals of ended processes in the folder
    // name (for a status); changes nothing.
    static int OrphanedEntries(const QString &folder);

    // Where the journals of the archive whose local file is this live.
    static QString FolderFor(const QString &localArchiveFile);

private:
    void Append(const QByteArray &line);
    void Rewrite();

    mutable QMutex m_mutex;
    QString m_folder;
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QList<QPair<qint64, QByteArray>> m_pending; // id, path; in the order added
    qint64 m_nextId = 1;
    int m_stale = 0; // lines in the file for entries done since the last rewrite
    QString m_problem;
};

#pragma once
// The records archive: every record file's bytes and fields in one database,
// each distinct record once, whichever PC or folder it came from. A record
// whose name and date-time match a stored one but whose bytes differ is kept
// beside it and counted as a conflict; nothing stored is ever overwritten.
//
// A TArchive is one open connection: use it on the thread that made it.
// The window never waits on one; it goes through TArchiveWriter (writes) or
// a worker thread (reads).
#include "ArchiveConnection.h"
#include "ArchiveEntry.h"
#include "ArchiveQuery.h"
#include "ArchiveSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

enum class StoreOutcome {
    Stored,     // new
    Duplicate,  // the same name, date-time and bytes were there already
    Conflict,   // stored beside a record of the same name and date-time with other bytes
    Refused,    // the archive would not take it (a limit of the server); nothing stored
    NotARecord  // the bytes hold no name and date-time; nothing stored
};

struct TStored
{
    StoreOutcome outcome = StoreOutcome::Duplicate;
    QString reason; // why it was refused
};

struct TArchiveInput
{
    QByteArray fileBytes;
    TRecordOrigin origin;
    qint64 journalId = 0; // its entry in this run's journal of saved records; 0: none
    // Not a record but a job's event (src/jobs/JobEvent.h), kept in order
    // with the records by the writer and its queue; empty for a record.
    QByteArray jobEvent;
};

struct TImportOptions
{
    int batchSize = 1000; // records per transaction
    QString sourcePc;     // this PC's host name unless given
    // Called after every batch with the files done and the files in all.
    std::function<void(qint64 done, qint64 total)> progress;
    const std::atomic<bool> *cancel = nullptr; // looked at between batches
};

struct TImportResult
{
    qint64 files = 0; // record files found
    qint64 stored = 0;
    qint64 duplicates = 0;
    qint64 conflicts = 0;
    QStringList failures;   // files that could not be read, each with the reason
    QStringList notRecords; // files that hold no record, each with why
    QStringList refusals;   // records the archive refused, each with the reason
    bool cancelled = false;

    // The files done with, one way or another (fewer than files when cancelled).
    qint64 Processed() const
    {
        return stored + duplicates + conflicts + failures.size() + notRecords.size() + refusals.size();
    }
    // Counts one outcome of the file at path.
    void Count(const TStored &result, const QString &path);
};

struct TArchiveStatus
{
    QString where;
    int schemaVersion = 0;
    qint64 records = 0;
    // Records stored beside an earlier one of the same name and date-time
    // whose bytes differ: each as many times as it was announced.
    qint64 conflicts = 0;
    QDateTime lastArchived; // invalid when the archive is empty
};

class TArchive
{
public:
    // Opens the archive and brings its tables up to date. Throws EAppError
    // saying what failed (server not reached, file not usable, a schema
    // newer than this program).
    explicit TArchive(const TArchiveSettings &settings);

    const TArchiveSettings &Settings() const { return m_settings; }
    TArchiveConnection &Connection() { return m_connection; }

    StoreOutcome Store(const QByteArray &fileBytes, const TRecordOrigin &origin);
    // One outcome per record, in order. The records the archive takes go in
    // one transaction; one it refuses (and one that is not a record) is
    // answered as such and never holds back the others. Throws only when
    // the archive cannot be used at all (then none was added).
    QList<TStored> StoreBatch(const QList<TArchiveInput> &records);

    // Every record file of the folder (the files the record list shows), in
    // batches of one transaction each; unreadable files are listed in the
    // result and the rest go on. Throws when the folder cannot be read or
    // the archive fails.
    TImportResult ImportFolder(const QString &folder, const TImportOptions &options = {});

    TArchiveStatus Status();

    // The records table's queries, run in the database.
    qint64 Count(const TReportFilter &filter);
    QList<TArchiveRow> Page(const TReportFilter &filter, const TReportSort &sort, qint64 offset, int limit);
    // Over the matching rows; its loss values serve the histogram.
    TArchiveSummary Summary(const TReportFilter &filter);
    // The fiber types in the archive, as shown, sorted.
    QStringList FiberTypes();
    // The stored bytes of one record file; empty when no such row.
    QByteArray FileBytes(qint64 id);

private:
    // The fiber type as shown, for a key of the index.
    QString ShownFiberType(const QString &key);
    QList<TStored> StoreWithRetries(const QList<TArchiveInput> &records);
    QList<TStored> StoreBatchOnce(const QList<TArchiveInput> &records);

    TArchiveSettings m_settings;
    TArchiveConnection m_connection;
};

// Whether the archive of these settings can be reached and used, without
// changing anything there: a plain sentence on success ("Connected to ...:
// 1,234 records."); throws EAppError saying what failed.
QString TestArchiveConnection(const TArchiveSettings &settings);

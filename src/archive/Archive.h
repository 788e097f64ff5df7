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
    Stored,    // new
    Duplicate, // the same name, date-time and bytes were there already
    Conflict   // stored beside a record of the same name and date-time with other bytes
};

struct TArchiveInput
{
    QByteArray fileBytes;
    TRecordOrigin origin;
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
    QStringList failures; // files that could not be read, each with the reason
    bool cancelled = false;

    // The files done with, one way or another (fewer than files when cancelled).
    qint64 Processed() const { return stored + duplicates + conflicts + failures.size(); }
};

struct TArchiveStatus
{
    QString where;
    int schemaVersion = 0;
    qint64 records = 0;
    qint64 conflicts = 0; // (name, date-time) pairs held with more than one set of bytes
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
    // All in one transaction: either every record is in the archive
    // afterwards or, when this throws, none of them was added.
    QList<StoreOutcome> StoreBatch(const QList<TArchiveInput> &records);

    // Every record file of the folder (the files the record list shows), in
    // batches of one transaction each; unreadable files are listed in the
    // result and the rest go on. Throws when the folder cannot be read or
    // the archive fails.
    TImportResult ImportFolder(const QString &folder, const TImportOptions &options = {});

    TArchiveStatus Status();

    // The records table's queries, run in the database.
    qint64 Count(const TArchiveFilter &filter);
    QList<TArchiveRow> Page(const TArchiveFilter &filter, const TArchiveSort &sort, qint64 offset, int limit);
    // Over the matching rows; its loss values serve the histogram.
    TArchiveSummary Summary(const TArchiveFilter &filter);
    // The fiber types in the archive, as shown, sorted.
    QStringList FiberTypes();
    // The stored bytes of one record file; empty when no such row.
    QByteArray FileBytes(qint64 id);

private:
    QList<StoreOutcome> StoreBatchOnce(const QList<TArchiveInput> &records);

    TArchiveSettings m_settings;
    TArchiveConnection m_connection;
};

// Whether the archive of these settings can be reached and used, without
// changing anything there: a plain sentence on success ("Connected to ...:
// 1,234 records."); throws EAppError saying what failed.
QString TestArchiveConnection(const TArchiveSettings &settings);

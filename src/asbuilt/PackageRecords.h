#pragma once
// The record files behind a job's positions, byte for byte as they were
// saved, read from the archive a batch at a time: a job of 50,000 records
// never has more than one batch in memory.
#include "ArchiveConnection.h"
#include "JobLedger.h"

#include <QByteArray>
#include <QList>

#include <functional>

// A record of the package: the attempt that names it, and where its file
// goes in the package.
struct TPackageRecord
{
    TJobRecordRef record;
    TJobPosition position;
    QString packagePath; // "records/R7_2024-05-01 10-00-00.txt"
};

// Every record the positions' attempts name (earlier attempts included),
// each once, in position order, newest attempt first; each with a package
// path of its own ("R7.txt", then "R7 (2).txt" for another record of the
// same file name). Throws EAppError naming the records whose bytes are not
// in the archive (placed while it was away, still waiting in this PC's
// queue): a package without them could not prove what it claims.
QList<TPackageRecord> PackageRecords(const QList<TPositionState> &states);

class TRecordBytesReader
{
public:
    virtual ~TRecordBytesReader() = default;
    // Calls `take` with each record's bytes, in the order of `records`.
    // Throws EAppError naming a record the archive does not hold.
    virtual void Read(const QList<TPackageRecord> &records,
                      const std::function<void(const TPackageRecord &, const QByteArray &bytes)> &take) = 0;
    // An OTDR trace's file as imported, one at a time (PackageTraces.h).
    // Throws EAppError where the reader holds no traces or not that one.
    virtual QByteArray TraceBytes(const QString &job, qint64 traceId);
};

// The archive's bytes through a connection, on the thread that made it.
class TArchiveRecordBytes : public TRecordBytesReader
{
public:
    explicit TArchiveRecordBytes(TArchiveConnection &connection) : m_c(connection) {}
    void Read(const QList<TPackageRecord> &records,
              const std::function<void(const TPackageRecord &, const QByteArray &bytes)> &take) override;
    QByteArray TraceBytes(const QString &job, qint64 traceId) override;

private:
    TArchiveConnection &m_c;
};

#pragma once
// Jobs as the archive holds them (either back end), read through the
// caller's connection on the caller's thread.
#include "ArchiveConnection.h"
#include "JobSource.h"

class TArchiveJobSource : public TJobSource
{
public:
    explicit TArchiveJobSource(TArchiveConnection &connection) : m_c(connection) {}

    QList<TJobListing> Jobs() override;
    TJobDefinition Definition(const QString &job, const QString &onlyClosure = {}) override;
    QList<TAttempt> Attempts(const TJobDefinition &job, const QString &closure = {}) override;
    QList<TClosureCounts> Counts(const QString &job, TStatusCounts *total = nullptr) override;
    TJobOtdr Otdr(const QString &job) override;
    QList<TLedgerEntry> Ledger(const QString &job) override;
    QList<TJobPhoto> Photos(const QString &job, const QString &closure = {}) override; // ArchiveJobSourcePhotos.cpp
    void PhotoFile(qint64 photoId, const std::function<void(const QByteArray &chunk)> &take) override;
    QString Where() const override { return m_c.Where(); }
    QString LimitsSince(const QString &job) override;
    TJobCover Cover(const QString &job) override;

    // The ledger's events of a job, oldest first (for a history).
    QList<TJobEvent> Events(const QString &job);

private:
    TArchiveConnection &m_c;
};

#pragma once
// The records table's view of the archive's jobs (RecordPlacements.h): read
// from job_placements, joined to the archived records by record key, on a
// worker thread with a connection of its own, so that the table never
// waits on the database.
#include "ArchiveConnection.h"
#include "ArchiveSettings.h"
#include "RecordPlacements.h"

#include <QFutureWatcher>
#include <QObject>

// Every placement of every job of the archive, in one query.
TRecordPlacements ReadRecordPlacements(TArchiveConnection &connection);

class TRecordPlacementsReader : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TRecordPlacementsReader() override;

    // Reads the archive's placements again (the answer of an earlier read
    // still out is dropped); Changed follows.
    void Read(const TArchiveSettings &settings);
    // No archive: no placements, at once.
    void Clear();
    // The newest snapshot read; null before the first.
    TRecordPlacementsPtr Latest() const { return m_latest; }
    // What kept the last read from its answer ("" when it came).
    QString Failure() const { return m_failure; }
    bool Reading() const { return m_watcher != nullptr; }

signals:
    void Changed();

private:
    struct TAnswer
    {
        TRecordPlacementsPtr placements;
        QString failure;
    };
    void answered();

    QFutureWatcher<TAnswer> *m_watcher = nullptr;
    TRecordPlacementsPtr m_latest;
    QString m_failure;
};

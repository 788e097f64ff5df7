/*
 * Turns the archive's job placements into a snapshot looked up by record file name and by job,
 * read on a pool thread. Read starts a worker, answered takes over its result, and Changed tells
 * listeners to fetch Latest or Failure. A non-null m_watcher means a read is out, so each path
 * that ends or drops a read must replace or reset it.
 */
#include "ArchiveRecordPlacements.h"

#include "AppError.h"
#include "Archive.h"
#include "JobTypes.h"

#include <QSqlQuery>
#include <QtConcurrent>

TRecordPlacements ReadRecordPlacements(TArchiveConnection &connection)
{
    // The archived record's own file name where the archive holds it (the
    // table's rows are keyed by it), else the name the placement gave.
    QSqlQuery query = connection.Exec(QStringLiteral(
        "SELECT COALESCE(r.file_name, p.record_file_name), j.name, p.closure, p.tray, p.slot, "
        "COALESCE(p.record_time_ms, p.placed_at_ms) FROM job_placements p JOIN jobs j ON j.id = p.job_id "
        "LEFT JOIN records r ON r.record_key = p.record_key"));
    TRecordPlacements placements;
    while (query.next()) {
        const QString job = query.value(1).toString();
        const TJobPosition at{query.value(2).toString(), query.value(3).toInt(), query.value(4).toInt()};
        placements.byFile[query.value(0).toByteArray()].append({job, at.Text()});
        placements.daysByJob[job].insert(DayOfMs(query.value(5).toLongLong()));
    }
    return placements;
}

TRecordPlacementsReader::~TRecordPlacementsReader()
{
    // A read still out finishes on its own; its answer goes nowhere.
    if (m_watcher)
        m_watcher->disconnect(this);
}

void TRecordPlacementsReader::Read(const TArchiveSettings &settings)
{
    // The running read cannot be cancelled, so only its watcher is cut off and its result is never
    // picked up.
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
    }
    m_watcher = new QFutureWatcher<TAnswer>(this);
    QFutureWatcher<TAnswer> *watcher = m_watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (watcher == m_watcher)
            answered();
    });
    // The settings are copied because the read may outlive this object. The archive is opened
    // inside the task, as a Qt database connection belongs to the thread that made it.
    watcher->setFuture(QtConcurrent::run([settings]() -> TAnswer {
        try {
            TArchive archive(settings);
            return {std::make_shared<const TRecordPlacements>(ReadRecordPlacements(archive.Connection())), {}};
        } catch (const EAppError &e) {
            return {nullptr, e.message()};
        } catch (const std::exception &e) {
            return {nullptr, QString::fromLocal8Bit(e.what())};
        }
    }));
}

void TRecordPlacementsReader::Clear()
{
    if (m_watcher) {
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    // An empty snapshot rather than null, which would mean that nothing has been read yet.
    m_latest = std::make_shared<const TRecordPlacements>();
    m_failure.clear();
    emit Changed();
}

void TRecordPlacementsReader::answered()
{
    const TAnswer answer = m_watcher->result();
    m_watcher->deleteLater();
    // Reset before Changed, so that listeners see Reading() as false and may start another read.
    m_watcher = nullptr;
    m_failure = answer.failure;
    // After a failure the previous snapshot stays in place.
    if (answer.placements)
        m_latest = answer.placements;
    emit Changed();
}

#include "FetchArchive.h"

#include "ArchiveWriter.h"
#include "CliSupport.h"
#include "JobArchiveEvents.h"
#include "UAddrDef.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// How long the end of a fetch waits for the archive to take the records
// just saved; what it has not taken by then waits in the local queue (or
// the journal) for the next run, so a slow archive never holds a script up
// for long. The writer then has the rest of kFinishLimitS to put what it
// holds on disk.
constexpr auto kCatchUpLimit = std::chrono::seconds(10);
// Said on standard error once waiting has taken this long.
constexpr auto kSayWaitingAfter = std::chrono::seconds(1);

} // namespace

TFetchArchive::TFetchArchive()
{
    m_settings = TArchiveSettings::Load();
    if (!m_settings.enabled)
        return;
    if (!m_settings.problem.isEmpty())
        PrintError(QStringLiteral("warning: %1").arg(m_settings.problem));
    m_writer = std::make_unique<TArchiveWriter>(m_settings);
    m_writer->SetEventStore(JobArchiveEvents());
    // Direct: the worker tells on its own thread, and must still be heard
    // while the main thread waits in Finish with no event loop running.
    const std::shared_ptr<TWorkerNews> news = m_news;
    const auto tell = [news](const std::function<void(TWorkerNews &)> &change) {
        {
            const std::lock_guard<std::mutex> lock(news->mutex);
            change(*news);
        }
        news->changed.notify_all();
    };
    const auto direct = Qt::DirectConnection;
    TArchiveWriter *writer = m_writer.get();
    QObject::connect(
        writer, &TArchiveWriter::WaitingChanged, writer,
        [tell](int waiting, int events) {
            tell([waiting, events](TWorkerNews &n) {
                n.announced = true;
                n.waiting = waiting;
                n.waitingEvents = events;
                n.mostWaiting = qMax(n.mostWaiting, waiting);
                n.mostWaitingEvents = qMax(n.mostWaitingEvents, events);
            });
        },
        direct);
    QObject::connect(
        writer, &TArchiveWriter::ProblemChanged, writer,
        [tell](const QString &problem) { tell([problem](TWorkerNews &n) { n.problem = problem; }); }, direct);
    QObject::connect(
        writer, &TArchiveWriter::Tried, writer,
        [tell](bool ok) {
            if (!ok)
                tell([](TWorkerNews &n) { ++n.failures; });
        },
        direct);
    QObject::connect(
        writer, &TArchiveWriter::ConflictStored, writer,
        [tell](const QString &message) { tell([message](TWorkerNews &n) { n.conflicts.append(message); }); }, direct);
    QObject::connect(
        writer, &TArchiveWriter::RefusedChanged, writer,
        [tell](qint64 count, const QString &reason) {
            tell([count, reason](TWorkerNews &n) {
                if (n.refused < 0)
                    n.refusedAtStart = count; // the worker tells what an earlier run set aside first
                n.refused = count;
                n.refusedReason = reason;
            });
        },
        direct);
    m_writer->Start();
    m_handOff.SetWriter(m_writer.get());
}

TFetchArchive::~TFetchArchive()
{
    // Without Finish (a fetch cut short): the last record saved goes too.
    m_handOff.SetWriter(nullptr);
    if (m_abandoned)
        (void)m_writer.release(); // still hangs; the process ends without it
}

void TFetchArchive::Submit(const QByteArray &fileBytes, const QByteArray &fileName, const QString &sourceFolder)
{
    if (!m_writer)
        return;
    m_handOff.Saved(fileBytes, fileName, sourceFolder);
    ++m_submitted;
}

void TFetchArchive::PlaceInJob(const TJobDefinition &job, const TPlacementPoint &first, const TPlacingState &state,
                               const TPlacingRules &rules, std::function<void(const TPlaceResult &)> placed,
                               JobEventKind kind)
{
    m_placer.Start(job, first, state, rules);
    if (!m_writer)
        return;
    // One action for the whole run, so that "job undo" takes it back whole.
    const QByteArray batch = NewJobKey();
    m_writer->SetRecordFollower([this, placed, kind, batch](const QByteArray &fileBytes, const QByteArray &fileName) {
        const TPlaceResult result = m_placer.Place(TJobRecordRef::FromFile(fileBytes, fileName),
                                                   JudgeRecordFile(fileBytes, m_placer.Job().limit), batch, kind);
        m_tally.Add(result);
        if (result.outcome == PlaceOutcome::NoPosition)
            m_tally.SetNoPositionReason(m_placer.NoPositionReason());
        if (placed)
            placed(result);
        if (!result.event)
            return QList<QByteArray>{};
        ++m_placements;
        return QList<QByteArray>{result.event->ToBytes()};
    });
}

void TFetchArchive::SubmitJobEvents(const QList<TJobEvent> &events)
{
    if (!m_writer)
        return;
    QList<QByteArray> bytes;
    for (const TJobEvent &event : events)
        bytes << event.ToBytes();
    m_writer->SubmitJobEvents(bytes);
    m_placements += static_cast<int>(events.size());
}

void TFetchArchive::WaitForTheArchive(std::chrono::milliseconds limit, bool whileProgressing)
{
    auto start = Clock::now();
    std::unique_lock<std::mutex> lock(m_news->mutex);
    // A server that failed earlier in the run is tried once more now.
    const int failures = m_news->failures;
    m_writer->RetryNow();
    bool said = false;
    const auto waiting = [&] { return m_writer->Waiting() + m_writer->WaitingJobEvents(); };
    int lastWaiting = waiting();
    const auto done = [&] { return (m_news->announced && waiting() == 0) || m_news->failures > failures; };
    while (!done() && Clock::now() < start + limit) {
        // Woken by the worker's news; the short period covers a change of
        // Waiting() that comes without any.
        m_news->changed.wait_for(lock, std::chrono::milliseconds(50));
        if (whileProgressing && waiting() < lastWaiting) {
            lastWaiting = waiting();
            start = Clock::now();
        }
        if (!said && Clock::now() - start >= kSayWaitingAfter && !done()) {
            said = true;
            const QString problem = m_news->problem;
            lock.unlock();
            PrintNote(QStringLiteral("Waiting up to %1 s for %2 to take %3...%4")
                          .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count())
                          .arg(m_settings.Describe(),
                               RecordsAndPlacements(m_writer->Waiting(), m_writer->WaitingJobEvents()),
                               problem.isEmpty() ? QString() : QStringLiteral(" (") + problem + QLatin1Char(')')));
            lock.lock();
        }
    }
}

void TFetchArchive::Stop(Clock::time_point deadline)
{
    m_handOff.SetWriter(nullptr);
    // Puts whatever is still on its way on disk, and ends the worker: its
    // news is final from here on.
    m_writer->RequestStop();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (!m_writer->WaitStopped(QDeadlineTimer(std::max<qint64>(0, left))))
        m_abandoned = true;
}

void TFetchArchive::Finish(bool interactive)
{
    if (!m_writer)
        return;
    const auto start = Clock::now();
    m_handOff.Flush();
    WaitForTheArchive(kCatchUpLimit, false);
    Stop(start + std::chrono::seconds(kFinishLimitS));
    Report(interactive);
}

TFetchArchive::TSent TFetchArchive::Send()
{
    TSent result;
    if (!m_writer)
        return result;
    WaitForTheArchive(kCatchUpLimit, true);
    const auto [before, beforeEvents] = [&] {
        const std::lock_guard<std::mutex> lock(m_news->mutex);
        return std::pair(m_news->mostWaiting, m_news->mostWaitingEvents);
    }();
    Stop(Clock::now() + std::chrono::seconds(kFinishLimitS));
    const std::lock_guard<std::mutex> lock(m_news->mutex);
    result.left = m_abandoned ? m_news->waiting : m_writer->Waiting();
    result.sent = qMax(0, before - result.left);
    result.placementsLeft = m_abandoned ? m_news->waitingEvents : m_writer->WaitingJobEvents();
    result.placementsSent = qMax(0, beforeEvents - result.placementsLeft);
    result.problem = m_news->problem;
    // A writer let go while it still hung has said nothing yet.
    if (result.left > 0 && result.problem.isEmpty())
        result.problem = m_abandoned ? QStringLiteral("%1 did not answer within %2 s")
                                           .arg(m_settings.Describe())
                                           .arg(kFinishLimitS)
                                     : QStringLiteral("%1 had not taken them all when the send ended")
                                           .arg(m_settings.Describe());
    return result;
}

void TFetchArchive::Report(bool interactive) const
{
    const std::lock_guard<std::mutex> lock(m_news->mutex);
    const TWorkerNews &news = *m_news;
    for (const QString &conflict : news.conflicts)
        PrintError(QStringLiteral("note: %1").arg(conflict));
    if (news.refused > news.refusedAtStart && news.refusedAtStart >= 0)
        PrintError(QStringLiteral("warning: %1 refused by %2 and set aside (\"%3 archive status\" lists why): %4")
                       .arg(Counted(news.refused - news.refusedAtStart, "record", "records"), m_settings.Describe(), kCliName,
                            news.refusedReason));
    const int waiting = m_writer->Waiting();
    const int waitingEvents = m_writer->WaitingJobEvents();
    if (waiting == 0 && waitingEvents == 0 && !m_abandoned) {
        if (interactive && (m_submitted > 0 || m_placements > 0))
            PrintNote(QStringLiteral("Archived in %1").arg(m_settings.Describe()));
        return;
    }
    QString reason = news.problem;
    if (m_abandoned)
        reason = QStringLiteral("%1 did not answer within %2 s%3")
                     .arg(m_settings.Describe())
                     .arg(kFinishLimitS)
                     .arg(reason.isEmpty() ? QString() : QStringLiteral(" (") + reason + QLatin1Char(')'));
    else if (reason.isEmpty())
        reason = QStringLiteral("the archive had not taken them all when the fetch ended");
    // Those in the journal only: the local file could not take them either.
    // A writer let go still holds what waits: where it is, is not known.
    const int unwritten = m_abandoned ? waiting : m_writer->OnlyInJournal();
    const int unwrittenEvents = m_abandoned ? waitingEvents : m_writer->OnlyInJournalJobEvents();
    const int queued = qMax(0, waiting - unwritten);
    const int queuedEvents = qMax(0, waitingEvents - unwrittenEvents);
    const auto inAJob = [](int records, int placements) {
        return RecordsAndPlacements(records, placements) + (placements > 0 ? QStringLiteral(" in a job") : QString());
    };
    if (queued > 0 || queuedEvents > 0)
        PrintError(QStringLiteral("warning: %1 wait for %2; they are sent by the next run or by \"%3 archive send\".\n%4")
                       .arg(inAJob(queued, queuedEvents), m_settings.Describe(), kCliName, reason));
    if ((unwritten > 0 || unwrittenEvents > 0) && m_writer->KeepsJournal())
        PrintError(QStringLiteral("warning: %1 saved but not archived yet: %2\nThey are kept and noted; "
                                  "the next run, or \"%3 archive send\", archives them.")
                       .arg(inAJob(unwritten, unwrittenEvents), reason, kCliName));
    else if (unwritten > 0 || unwrittenEvents > 0)
        PrintError(QStringLiteral("warning: %1 saved but not archived yet: %2\nThe record files are kept; "
                                  "\"%3 archive import\" of their folder archives them later.")
                       .arg(inAJob(unwritten, unwrittenEvents), reason, kCliName));
}

#include "FetchArchive.h"

#include "ArchiveQueue.h"
#include "ArchiveWriter.h"
#include "CliSupport.h"

#include <chrono>

namespace {

// How long the end of a fetch waits for a server that answers to take the
// records just saved; what it has not taken by then waits in the local queue
// for the next run, so a slow server never holds a script up for long.
constexpr auto kCatchUpLimit = std::chrono::seconds(30);

QString Records(qint64 count)
{
    return count == 1 ? QStringLiteral("1 record") : QStringLiteral("%1 records").arg(count);
}

} // namespace

TFetchArchive::TFetchArchive()
{
    try {
        m_settings = TArchiveSettings::Load();
    } catch (const EAppError &error) {
        PrintError(QStringLiteral("warning: the records are not archived: %1").arg(error.message()));
        return;
    }
    if (!m_settings.enabled)
        return;
    m_writer = std::make_unique<TArchiveWriter>(m_settings);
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
    QObject::connect(
        m_writer.get(), &TArchiveWriter::WaitingChanged, m_writer.get(),
        [tell](int waiting) {
            tell([waiting](TWorkerNews &n) {
                n.announced = true;
                n.waiting = waiting;
            });
        },
        Qt::DirectConnection);
    QObject::connect(
        m_writer.get(), &TArchiveWriter::ProblemChanged, m_writer.get(),
        [tell](const QString &problem) { tell([problem](TWorkerNews &n) { n.problem = problem; }); },
        Qt::DirectConnection);
    QObject::connect(
        m_writer.get(), &TArchiveWriter::ConflictStored, m_writer.get(),
        [tell](const QString &message) { tell([message](TWorkerNews &n) { n.conflicts.append(message); }); },
        Qt::DirectConnection);
    m_writer->Start();
    m_handOff.SetWriter(m_writer.get());
}

TFetchArchive::~TFetchArchive()
{
    // Without Finish (a fetch cut short): the last record saved goes too.
    m_handOff.SetWriter(nullptr);
}

void TFetchArchive::Submit(const QByteArray &fileBytes, const QByteArray &fileName, const QString &sourceFolder)
{
    if (!m_writer)
        return;
    m_handOff.Saved(fileBytes, fileName, sourceFolder);
    ++m_submitted;
}

bool TFetchArchive::CaughtUp()
{
    // Waiting() also counts what Submit handed over and the worker has not
    // taken yet; the worker's own count says what an earlier run left.
    return m_news->announced && (m_writer->Waiting() == 0 || !m_news->problem.isEmpty());
}

void TFetchArchive::Finish(bool interactive)
{
    if (!m_writer)
        return;
    m_handOff.Flush();
    {
        const auto deadline = std::chrono::steady_clock::now() + kCatchUpLimit;
        std::unique_lock<std::mutex> lock(m_news->mutex);
        // Woken by the worker's news; the short period covers a change of
        // Waiting() that comes without any.
        while (!CaughtUp() && std::chrono::steady_clock::now() < deadline)
            m_news->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
    // Puts whatever is still on its way into the local file, and ends the
    // worker: its news is final from here on.
    m_handOff.SetWriter(nullptr);
    m_writer.reset();
    Report(*m_news, interactive);
}

void TFetchArchive::Report(const TWorkerNews &news, bool interactive) const
{
    for (const QString &conflict : news.conflicts)
        PrintError(QStringLiteral("note: %1").arg(conflict));
    if (news.waiting == 0) {
        if (interactive && m_submitted > 0)
            PrintNote(QStringLiteral("Archived in %1").arg(m_settings.Describe()));
        return;
    }
    const QString reason = news.problem.isEmpty()
                               ? QStringLiteral("the server had not taken them all when the fetch ended")
                               : news.problem;
    qint64 queued = 0;
    QString queueFailure;
    if (m_settings.backend == ArchiveBackend::PostgreSql) {
        try {
            queued = TArchiveQueue(m_settings).Length();
        } catch (const EAppError &error) {
            queueFailure = error.message();
        }
    }
    if (queued > 0)
        PrintError(QStringLiteral("warning: %1 wait for %2; they are sent by the next run.\n%3")
                       .arg(Records(queued), m_settings.Describe(), reason));
    // Only when the local file failed too: the records are in their files
    // but in no archive, and an import brings them in later.
    const qint64 lost = news.waiting - queued;
    if (lost > 0) {
        QString why = reason;
        if (!queueFailure.isEmpty() && !why.contains(queueFailure))
            why += QLatin1Char('\n') + queueFailure;
        PrintError(QStringLiteral("warning: %1 saved but not archived in %2:\n%3\nThe record files are kept; "
                                  "\"%4 archive import\" of their folder archives them later.")
                       .arg(Records(lost), m_settings.Describe(), why, kCliName));
    }
}

#include "ArchiveImportJob.h"

#include <QLocale>
#include <QThread>

TArchiveImportJob::TArchiveImportJob(const TArchiveSettings &settings, const QString &folder, QObject *parent)
    : QObject(parent), m_settings(settings), m_folder(folder)
{
}

TArchiveImportJob::~TArchiveImportJob()
{
    if (!m_thread)
        return;
    m_cancel = true;
    m_thread->wait();
    delete m_thread;
}

void TArchiveImportJob::Start()
{
    if (m_thread)
        return;
    m_thread = QThread::create([this] {
        try {
            TArchive archive(m_settings);
            TImportOptions options;
            options.cancel = &m_cancel;
            options.progress = [this](qint64 done, qint64 total) { emit Progress(done, total); };
            m_result = archive.ImportFolder(m_folder, options);
        } catch (...) {
            m_failure = std::current_exception();
        }
    });
    m_thread->setObjectName(QStringLiteral("archive import"));
    connect(m_thread, &QThread::finished, this, &TArchiveImportJob::Finished);
    m_thread->start();
}

const TImportResult &TArchiveImportJob::Result() const
{
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_result;
}

QString ImportSummaryText(const TImportResult &result)
{
    // "1,234": grouped the same way whatever the desktop's language.
    const QLocale english(QLocale::English);
    const auto count = [&](qint64 n) { return english.toString(n); };
    QString text = QStringLiteral("%1 record %2: %3 archived, %4 already in the archive")
                       .arg(count(result.files), result.files == 1 ? QStringLiteral("file") : QStringLiteral("files"),
                            count(result.stored), count(result.duplicates));
    if (result.conflicts > 0)
        text += QStringLiteral(", %1 kept beside a record of the same name and date-time with other contents "
                               "(conflicts)")
                    .arg(count(result.conflicts));
    text += QLatin1Char('.');
    if (!result.failures.isEmpty())
        text += QStringLiteral(" %1 could not be read.").arg(count(result.failures.size()));
    if (result.cancelled)
        text += QStringLiteral(" Cancelled: %1 were not imported.")
                    .arg(count(result.files - result.stored - result.duplicates - result.conflicts
                               - result.failures.size()));
    return text;
}

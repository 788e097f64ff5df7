#pragma once
// Imports a folder into the archive on a thread of its own, so the window
// keeps painting, shows how far it is and can cancel between batches.
#include "Archive.h"

#include <QObject>

#include <atomic>
#include <exception>

class QThread;

class TArchiveImportJob : public QObject
{
    Q_OBJECT
public:
    TArchiveImportJob(const TArchiveSettings &settings, const QString &folder, QObject *parent = nullptr);
    // Cancels and waits for the batch under way.
    ~TArchiveImportJob() override;

    void Start();
    // Stops after the batch under way; what was imported stays.
    void Cancel() { m_cancel = true; }

    // Once Finished: what the import did; throws what made it fail (the
    // folder or the archive could not be used).
    const TImportResult &Result() const;
    QString Folder() const { return m_folder; }

signals:
    // From the worker thread, so queued to the window.
    void Progress(qint64 done, qint64 total);
    void Finished();

private:
    TArchiveSettings m_settings;
    QString m_folder;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
    // Written by the worker, read once it has finished.
    TImportResult m_result;
    std::exception_ptr m_failure;
};

// "4 files: 3 stored, 1 already archived, 0 conflicts": what an import did,
// as the command line prints it and the window shows it; records refused
// and files that are not records are counted too, where there are any.
QString ImportCountsText(const TImportResult &result);
// A line for each file that could not be read, was refused or is no record,
// each naming the file and why.
QStringList ImportProblems(const TImportResult &result);
// The counts as a sentence, then a sentence each when files could not be
// read or the import was cancelled.
QString ImportSummaryText(const TImportResult &result);

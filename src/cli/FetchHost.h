#pragma once
// The command line's host of the transfer: the same TTransfer as the window,
// on a real port with real timers, whose fields, status box and progress bar
// are standard error (on a terminal) and whose saved records are named on
// standard output, and handed to the archive. Ctrl+C stops it as "Stop" does
// in the window.
#include "CommSettingsFile.h"
#include "FetchArchive.h"
#include "StopSignals.h"
#include "TComm.h"
#include "TTransfer.h"
#include "TransferHost.h"
#include "TransferSettings.h"
#include "TransferTimers.h"

#include <QEventLoop>
#include <QObject>
#include <QStringList>

struct TFetchJob
{
    QString port;
    int baud = kDefaultBaud;
    QString downloadDir;
    TTransferSettings settings;
};

class TFetchHost : public QObject, private ITransferHost
{
    Q_OBJECT
public:
    // interactive: a terminal watches standard error, so the status lines
    // and a progress line are shown there. Every saved record also goes to
    // the archive, which must outlive the host.
    TFetchHost(const TFetchJob &job, bool interactive, TFetchArchive &archive);
    ~TFetchHost() override;

    // The whole transfer; returns the exit status: 0 once every record is
    // in (or skipped), 1 when it failed or was stopped (the reason is on
    // standard error).
    int Run();

private:
    void ClearCdtEdits() override {}
    void ShowCdtValue(int, const QByteArray &) override {}
    void StatusClear() override {}
    void StatusAppend(const QString &line) override;
    void ShowProgress(const TTransferProgress &progress) override;
    bool OpenComm() override;
    void WriteComm(const QByteArray &bytes) override;
    QString DownloadDir() const override { return m_job.downloadDir; }
    void SaveRecord(const TRecvLog &log) override;

    void Stop();
    void Failed(const QString &message);
    void DrawProgress();
    void ClearProgress();
    int Outcome();

    TFetchJob m_job;
    bool m_interactive;
    TFetchArchive &m_archive;
    TComm m_comm;
    TTransferTimers m_timers{this};
    TTransfer m_transfer{*this, m_timers};
    TStopSignals m_stopSignals;
    QEventLoop m_loop;

    bool m_ended = false;
    bool m_stopped = false;
    bool m_failed = false;
    // Status lines that came once the transfer had ended: why it ended.
    QStringList m_endReasons;
    TTransferProgress m_progress;
    int m_saved = 0;
    bool m_progressShown = false;
};

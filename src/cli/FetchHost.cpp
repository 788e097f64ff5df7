#include "FetchHost.h"

#include "CliSupport.h"
#include "RecordFiles.h"
#include "TRecvLog.h"
#include "UAddrDef.h"

#include <QDir>

TFetchHost::TFetchHost(const TFetchJob &job, bool interactive, TFetchArchive &archive)
    : m_job(job), m_interactive(interactive), m_archive(archive)
{
    // Handed to the line at every open, as by the window.
    m_comm.XonChar = 23;
    m_comm.XoffChar = 25;
    connect(&m_comm, &TComm::OnReceiveData, this,
            Guarded([this](const QByteArray &chunk) { m_transfer.SPComm1ReceiveData(chunk); }));
    connect(&m_comm, &TComm::OnLineLost, this, Guarded([this](const QString &reason) {
        m_transfer.Abort();
        throw EAppError(QStringLiteral("The connection on %1 was lost: %2").arg(m_job.port, reason));
    }));
    connect(&m_stopSignals, &TStopSignals::Raised, this, Guarded([this] { Stop(); }));
    m_timers.Drive(m_transfer);
    m_transfer.SetSettings(m_job.settings);
}

TFetchHost::~TFetchHost()
{
    m_comm.StopComm();
}

int TFetchHost::Run()
{
    // An error a step lets out ends the transfer (the transfer has finished
    // itself by then); it is told here, once, and fails the command.
    const ErrorDisplay previous = SetErrorDisplay([this](const QString &message) { Failed(message); });
    m_transfer.BitBtnUploadClick();
    if (m_transfer.IsRunning() && !m_ended)
        m_loop.exec();
    SetErrorDisplay(previous);
    m_comm.StopComm();
    return Outcome();
}

int TFetchHost::Outcome()
{
    ClearProgress();
    if (m_stopped) {
        PrintError(QStringLiteral("fetch stopped: %1 record(s) saved; the record being received was not saved")
                       .arg(m_saved));
        return kExitFailure;
    }
    if (!m_endReasons.isEmpty()) {
        PrintError(m_endReasons.join(QLatin1Char('\n')) + QStringLiteral(" (%1)").arg(m_job.port));
        return kExitFailure;
    }
    if (m_failed)
        return kExitFailure;
    if (!m_transfer.AllRecordsIn()) {
        PrintError(QStringLiteral("fetch from %1 ended before every record was in").arg(m_job.port));
        return kExitFailure;
    }
    if (m_interactive)
        PrintNote(QStringLiteral("%1 record(s) saved in %2").arg(m_saved).arg(QDir::toNativeSeparators(m_job.downloadDir)));
    return kExitSuccess;
}

void TFetchHost::Stop()
{
    if (!m_transfer.IsRunning())
        return;
    m_stopped = true;
    m_transfer.Stop();
}

void TFetchHost::Failed(const QString &message)
{
    m_failed = true;
    ClearProgress();
    PrintError(message);
    // A failure outside a transfer step (a lost line, say) ends the run too.
    if (!m_transfer.IsRunning()) {
        m_ended = true;
        QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
    }
}

void TFetchHost::StatusAppend(const QString &line)
{
    if (m_ended) {
        // "No answer to ...", "Get data stopped": why the transfer ended.
        if (!m_stopped)
            m_endReasons.append(line);
        return;
    }
    if (m_interactive) {
        ClearProgress();
        PrintNote(line);
        DrawProgress();
    }
}

void TFetchHost::ShowProgress(const TTransferProgress &progress)
{
    m_progress = progress;
    if (!progress.running) {
        // Whatever the step that ended the transfer still tells (a status
        // line, an error) comes before the loop ends.
        m_ended = true;
        QMetaObject::invokeMethod(&m_loop, &QEventLoop::quit, Qt::QueuedConnection);
        return;
    }
    DrawProgress();
}

void TFetchHost::DrawProgress()
{
    if (!m_interactive || !m_transfer.CountKnown() || m_ended)
        return;
    QString text = QStringLiteral("%1/%2 records").arg(m_progress.position).arg(m_progress.maximum);
    if (m_progress.secondsLeft >= 0)
        text += QStringLiteral(", %1 left").arg(m_progress.TimeLeftText());
    ShowProgressLine(text);
    m_progressShown = true;
}

void TFetchHost::ClearProgress()
{
    if (!m_progressShown)
        return;
    ShowProgressLine(QString());
    m_progressShown = false;
}

bool TFetchHost::OpenComm()
{
    m_comm.StopComm();
    m_comm.CommName = m_job.port;
    m_comm.BaudRate = m_job.baud;
    try {
        m_comm.StartComm();
        return true;
    } catch (const ECommOpenError &error) {
        Failed(error.message());
        return false;
    }
}

void TFetchHost::WriteComm(const QByteArray &bytes)
{
    m_comm.WriteCommData(bytes);
}

void TFetchHost::SaveRecord(const TRecvLog &log)
{
    const QByteArray fileName = SaveRecFile(m_job.downloadDir, log);
    ++m_saved;
    const QByteArray path = RecFilePath(m_job.downloadDir);
    // Only once its file is whole (the file is the first copy), under the
    // name the file has, as an import of the folder would name it.
    m_archive.Submit(log.Text(), fileName, m_job.downloadDir);
    // Named as the file system names it, for a script to take further; on
    // a terminal the progress line makes way and comes back with the next
    // step.
    ClearProgress();
    WriteOut(path + '\n');
    FlushOut();
}

#include "TTransfer.h"

#include "AppError.h"
#include "CdtInfo.h"
#include "RecordFiles.h"
#include "UAddrDef.h"

namespace {

// Shown once this many records are in, so the estimate has something to go
// on.
constexpr int kRecordsBeforeEstimate = 3;

} // namespace

TTransfer::TTransfer(ITransferHost &host, ITransferClock &clock) : m_host(host), m_clock(clock)
{
    m_assembler.SetMaxLineLength(kMaxLineBytes);
}

void TTransfer::BitBtnUploadClick()
{
    // A tick left over from an earlier transfer must not send a request into
    // this one.
    StopTimers();
    m_phase = Phase::Idle;
    m_settings = m_nextSettings;
    m_host.ClearCdtEdits();
    m_log.Clear();
    m_assembler.Reset();
    m_host.StatusClear();
    m_skipped = 0;
    m_countKnown = false;
    m_allRecordsIn = false;
    m_progress.secondsLeft = -1;
    m_progress.running = true;
    SetProgress(0);
    CommStep = 0;
    m_awaiting = false;
    if (!m_host.OpenComm()) {
        // Nothing can be sent; the host has said why.
        m_progress.running = false;
        return;
    }
    // The splicer needs a moment after the port opens; the window stays
    // usable meanwhile ("Stop" works), and nothing that arrives before the
    // count is asked for is taken as its answer.
    m_phase = Phase::Pausing;
    m_clock.Start(ITransferClock::Pause, m_settings.OpenPauseMs);
}

void TTransfer::TmrPauseTimer()
{
    if (m_phase != Phase::Pausing)
        return;
    m_phase = Phase::Running;
    CommStep = 0;
    m_log.Clear();
    m_assembler.Reset();
    Send(QByteArrayLiteral("FN"));
}

void TTransfer::Stop()
{
    if (!IsRunning())
        return;
    Finish();
    m_host.StatusAppend(QStringLiteral("Get data stopped"));
}

void TTransfer::Abort()
{
    if (IsRunning())
        Finish();
}

void TTransfer::StopTimers()
{
    for (auto timer : {ITransferClock::Info, ITransferClock::Data, ITransferClock::Pause, ITransferClock::Answer})
        m_clock.Stop(timer);
}

void TTransfer::Finish()
{
    StopTimers();
    m_phase = Phase::Idle;
    m_awaiting = false;
    m_assembler.Reset();
    m_progress.running = false;
    m_progress.secondsLeft = -1;
    m_host.ShowProgress(m_progress);
    m_host.ReleaseComm();
}

void TTransfer::Send(const QByteArray &request)
{
    m_request = request;
    m_awaiting = true;
    m_repeated = false;
    m_logMark = m_log.Count();
    m_answerBytes = 0;
    m_host.WriteComm(request + "\r\n");
    m_clock.Stop(ITransferClock::Answer);
    m_clock.Start(ITransferClock::Answer, m_settings.AnswerTimeoutS * 1000);
}

void TTransfer::TmrAnswerTimer()
{
    if (m_phase != Phase::Running || !m_awaiting)
        return;
    if (m_repeated) {
        Finish();
        m_host.StatusAppend(QStringLiteral("No answer to ") + QString::fromLatin1(m_request));
        return;
    }
    // Whatever came of the unanswered request is dropped, so the repeat's
    // answer is logged (and saved) once.
    QList<QByteArray> kept = m_log.Lines().mid(0, m_logMark);
    m_log.Clear();
    for (const QByteArray &line : kept)
        m_log.Append(line);
    m_assembler.Reset();
    const QByteArray request = m_request;
    Send(request);
    m_repeated = true;
}

void TTransfer::CheckAnswerSize(qsizetype more)
{
    m_answerBytes += more;
    if (m_answerBytes > kMaxAnswerBytes)
        throw EAppError(QStringLiteral("The answer to %1 is longer than 1 MiB: the transfer was stopped and "
                                       "nothing of that answer was saved")
                            .arg(QString::fromLatin1(m_request)));
}

void TTransfer::SPComm1ReceiveData(const QByteArray &chunk)
{
    if (chunk.isEmpty() || m_phase != Phase::Running)
        return;
    if (m_awaiting) {
        // Silence is counted from the last byte, so a long answer that keeps
        // coming is never cut off.
        m_clock.Stop(ITransferClock::Answer);
        m_clock.Start(ITransferClock::Answer, m_settings.AnswerTimeoutS * 1000);
    }
    try {
        CheckAnswerSize(chunk.size());
        m_assembler.Feed(chunk, [this](const QByteArray &line) {
            // The transfer may have ended at an earlier line of this chunk.
            if (m_phase != Phase::Running)
                return;
            m_log.Append(line);
            if (OnLineLogged)
                OnLineLogged(line);
            ParseRecvLine(line);
        });
    } catch (const ELineTooLong &) {
        Finish();
        throw EAppError(QStringLiteral("A line of the answer to %1 is longer than 64 KiB: the transfer was stopped "
                                       "and nothing of that answer was saved")
                            .arg(QString::fromLatin1(m_request)));
    } catch (...) {
        // A failed step ends the transfer: what arrives later is not taken
        // for part of it.
        Finish();
        throw;
    }
}

void TTransfer::ParseRecvLine(const QByteArray &line)
{
    ParseFileNum(line);
    ParseNameDateTime(line);
    if (line.contains("Name="))
        m_name = CdtInfo.Name;
    if (line.contains("DateTime="))
        m_dateTime = CdtInfo.DateTime;
    ParseCdtParams(line, [this](int index, const QByteArray &value) { m_host.ShowCdtValue(index, value); });
    ParseEnd(line);
}

void TTransfer::ParseFileNum(const QByteArray &line)
{
    if (!line.contains("FileNum="))
        return;
    const QByteArray value = GetKeyValue(line);
    FileCount = StrToInt(value);
    if (FileCount < 0)
        throw EAppError(QStringLiteral("Record count %1 is out of range: it cannot be below 0").arg(FileCount));
    m_progress.maximum = FileCount;
    SetProgress(m_progress.position);
    m_host.StatusAppend(QStringLiteral("Record count:") + ShowText(value));
    m_host.StatusAppend(QStringLiteral("Please wait..."));
    m_countKnown = true;
}

void TTransfer::AnswerEnded()
{
    m_awaiting = false;
    m_clock.Stop(ITransferClock::Answer);
}

void TTransfer::ParseEnd(const QByteArray &line)
{
    if (!line.contains("END"))
        return;
    switch (CommStep) {
    case 0:
        m_log.Clear();
        FileIndex = 1;
        AnswerEnded();
        m_doneSinceCount = 0;
        m_sinceCount.start();
        m_clock.Start(ITransferClock::Info, m_settings.RequestGapMs);
        break;
    case 1: {
        if (m_skippedThis)
            break; // a further "END" of an answer already taken as saved
        const bool first = m_awaiting;
        MakeRecFileName(m_name, m_dateTime);
        AnswerEnded();
        if (first && m_settings.SkipSaved && RecordFileComplete(RecFilePath(m_host.DownloadDir()))) {
            m_skippedThis = true;
            ++m_skipped;
            RecordDone();
            break;
        }
        m_clock.Start(ITransferClock::Data, m_settings.RequestGapMs);
        break;
    }
    case 2:
        m_host.SaveRecord(m_log);
        AnswerEnded();
        RecordDone();
        break;
    default:
        break;
    }
}

void TTransfer::RecordDone()
{
    ++m_doneSinceCount;
    if (FileIndex >= FileCount) {
        m_progress.secondsLeft = -1;
    } else if (m_doneSinceCount >= kRecordsBeforeEstimate) {
        const qint64 perRecord = m_sinceCount.elapsed() / m_doneSinceCount;
        m_progress.secondsLeft = static_cast<int>((perRecord * (FileCount - FileIndex) + 999) / 1000);
    }
    if (m_progress.position < m_progress.maximum)
        SetProgress(m_progress.position + 1);
    else
        m_host.ShowProgress(m_progress);
    if (FileIndex >= FileCount) {
        m_allRecordsIn = true;
        m_host.StatusAppend(QStringLiteral("Get data complete"));
        if (m_settings.SkipSaved)
            m_host.StatusAppend(QStringLiteral("Skipped %1 already saved").arg(m_skipped));
        // A value holding "END" may have ended the previous answer early and
        // scheduled one more request; the transfer ends with that one.
        if (!m_clock.IsActive(ITransferClock::Info) && !m_clock.IsActive(ITransferClock::Data))
            Finish();
        return;
    }
    ++FileIndex;
    m_clock.Start(ITransferClock::Info, m_settings.RequestGapMs);
}

void TTransfer::SetProgress(int position)
{
    m_progress.position = qMin(position, m_progress.maximum);
    m_host.ShowProgress(m_progress);
}

void TTransfer::TmrInfoTimer()
{
    if (m_phase != Phase::Running)
        return;
    CommStep = 1;
    if (FileIndex > FileCount) {
        m_allRecordsIn = m_countKnown; // the splicer counted none
        Finish(); // nothing (more) to ask for
        return;
    }
    m_host.ClearCdtEdits();
    m_log.Clear();
    m_skippedThis = false;
    // An info answer that lacks a name or date-time must not borrow an
    // earlier record's and overwrite that record's file.
    CdtInfo.Name.clear();
    CdtInfo.DateTime.clear();
    m_name.clear();
    m_dateTime.clear();
    Send("FI," + QByteArray::number(FileIndex));
}

void TTransfer::TmrDataTimer()
{
    if (m_phase != Phase::Running)
        return;
    CommStep = 2;
    if (FileIndex > FileCount) {
        Finish();
        return;
    }
    Send("FD," + QByteArray::number(FileIndex));
}

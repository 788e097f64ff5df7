#include "TTransfer.h"

#include "CdtInfo.h"
#include "RecordFiles.h"
#include "TransferHost.h"
#include "UAddrDef.h"

void TTransfer::BitBtnUploadClick()
{
    // A tick left over from an earlier transfer must not send a request into
    // this one.
    m_host.StopTimers();
    m_host.ClearCdtEdits();
    m_log.Clear();
    m_assembler.Reset();
    m_host.StatusClear();
    m_host.SetProgressPosition(0);
    m_host.OpenComm();
    m_host.Pause(kPauseAfterOpenMs);
    CommStep = 0;
    m_host.WriteComm(QByteArrayLiteral("FN\r\n"));
}

void TTransfer::SPComm1ReceiveData(const QByteArray &chunk)
{
    if (chunk.isEmpty())
        return;
    m_assembler.Feed(chunk, [this](const QByteArray &line) {
        m_log.Append(line);
        if (OnLineLogged)
            OnLineLogged(line);
        ParseRecvLine(line);
    });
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
    m_host.SetProgressMaximum(FileCount);
    m_host.StatusAppend(QStringLiteral("Record count:") + ShowText(value));
    m_host.StatusAppend(QStringLiteral("Please wait..."));
}

void TTransfer::ParseEnd(const QByteArray &line)
{
    if (!line.contains("END"))
        return;
    switch (CommStep) {
    case 0:
        m_log.Clear();
        FileIndex = 1;
        m_host.StartInfoTimer();
        break;
    case 1:
        MakeRecFileName(m_name, m_dateTime);
        m_host.StartDataTimer();
        break;
    case 2:
        m_host.SaveRecord(m_log);
        if (m_host.ProgressPosition() < m_host.ProgressMaximum())
            m_host.SetProgressPosition(m_host.ProgressPosition() + 1);
        if (FileIndex >= FileCount) {
            m_host.StatusAppend(QStringLiteral("Get data complete"));
            break;
        }
        ++FileIndex;
        m_host.StartInfoTimer();
        break;
    default:
        break;
    }
}

void TTransfer::TmrInfoTimer()
{
    CommStep = 1;
    if (FileIndex > FileCount)
        return;
    m_host.ClearCdtEdits();
    m_log.Clear();
    // An info answer that lacks a name or date-time must not borrow an
    // earlier record's and overwrite that record's file.
    CdtInfo.Name.clear();
    CdtInfo.DateTime.clear();
    m_name.clear();
    m_dateTime.clear();
    m_host.WriteComm("FI," + QByteArray::number(FileIndex) + "\r\n");
}

void TTransfer::TmrDataTimer()
{
    CommStep = 2;
    if (FileIndex > FileCount)
        return;
    m_host.WriteComm("FD," + QByteArray::number(FileIndex) + "\r\n");
}

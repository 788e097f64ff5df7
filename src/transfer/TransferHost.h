#pragma once
// What the transfer needs from its surroundings: the window's fields, status
// box, progress bar, timers, port and record store. The main window provides
// it; a test or a fuzzer can provide its own.
#include <QByteArray>
#include <QString>

class TRecvLog;

class ITransferHost
{
public:
    virtual ~ITransferHost() = default;

    virtual void ClearCdtEdits() = 0;
    virtual void ShowCdtValue(int index, const QByteArray &value) = 0;

    virtual void StatusClear() = 0;
    virtual void StatusAppend(const QString &line) = 0;

    virtual int ProgressPosition() const = 0;
    virtual void SetProgressPosition(int position) = 0;
    virtual int ProgressMaximum() const = 0;
    virtual void SetProgressMaximum(int maximum) = 0; // throws below 0

    virtual void OpenComm() = 0; // reports a failure itself
    virtual void WriteComm(const QByteArray &bytes) = 0;
    virtual void Pause(int milliseconds) = 0;

    // One-shot timers: starting a running one changes nothing.
    virtual void StartInfoTimer() = 0;
    virtual void StartDataTimer() = 0;
    virtual void StopTimers() = 0;

    // Saves the log as the record file named RecFileName, then re-reads the
    // record list; throws when either fails.
    virtual void SaveRecord(const TRecvLog &log) = 0;
};

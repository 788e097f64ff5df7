#pragma once
// What the transfer needs from its surroundings: the window's fields, status
// box, progress bar, port and record store. The main window provides it, the
// command-line tool provides it without a window, a test or a fuzzer can
// provide its own.
#include <QByteArray>
#include <QString>

class TRecvLog;

// How far a transfer is: the progress bar's position and maximum (the
// maximum is the announced count; it keeps its value between transfers), and
// once a few records are in, an estimate of the time left.
struct TTransferProgress
{
    int position = 0;
    int maximum = 100;
    int secondsLeft = -1; // -1: not known yet
    bool running = false;

    // "1:23", as the progress shows the time left (when known).
    QString TimeLeftText() const
    {
        return QStringLiteral("%1:%2").arg(secondsLeft / 60).arg(secondsLeft % 60, 2, 10, QLatin1Char('0'));
    }
};

class ITransferHost
{
public:
    virtual ~ITransferHost() = default;

    virtual void ClearCdtEdits() = 0;
    virtual void ShowCdtValue(int index, const QByteArray &value) = 0;

    virtual void StatusClear() = 0;
    virtual void StatusAppend(const QString &line) = 0;

    virtual void ShowProgress(const TTransferProgress &progress) = 0;

    // Opens the port afresh; false when it could not (the host reports it).
    virtual bool OpenComm() = 0;
    virtual void WriteComm(const QByteArray &bytes) = 0;
    // The transfer has ended (completed, stopped, failed, the line lost):
    // a host that shares the port with other programs lets it go. Called
    // from within the handling of received bytes, so a host closes the
    // port only once that handling has returned.
    virtual void ReleaseComm() {}

    // Where fetched records are saved.
    virtual QString DownloadDir() const = 0;
    // Saves the log as the record file named RecFileName in the download
    // folder, then re-reads the record list; throws when either fails.
    virtual void SaveRecord(const TRecvLog &log) = 0;
};

#pragma once
// Ctrl+C (SIGINT) and SIGTERM as a Qt signal: the handler only writes a byte
// into a pipe; the event loop reads it and emits Raised, so everything the
// stop does runs as an ordinary event, never inside the signal handler.
#include <QObject>

class QSocketNotifier;

class TStopSignals : public QObject
{
    Q_OBJECT
public:
    // Installs the handlers; the previous ones come back on destruction.
    explicit TStopSignals(QObject *parent = nullptr);
    ~TStopSignals() override;

signals:
    void Raised(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};

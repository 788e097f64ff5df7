#pragma once
// Real timers for a transfer: one precise one-shot QTimer per kind, each
// tick handed to the transfer as one event handler (an error it raises goes
// to the default error display).
#include "TransferClock.h"

#include <QObject>

#include <array>

class QTimer;
class TTransfer;

class TTransferTimers : public QObject, public ITransferClock
{
    Q_OBJECT
public:
    explicit TTransferTimers(QObject *parent = nullptr);

    // Ticks go to this transfer from now on.
    void Drive(TTransfer &transfer);

    void Start(Timer timer, int milliseconds) override;
    void Stop(Timer timer) override;
    bool IsActive(Timer timer) const override;

    // The timer itself (named "TmrInfo", "TmrData", "TmrPause", "TmrAnswer").
    QTimer *Get(Timer timer) const { return m_timers[static_cast<size_t>(timer)]; }

private:
    std::array<QTimer *, 4> m_timers{};
};

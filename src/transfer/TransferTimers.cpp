#include "TransferTimers.h"

#include "AppError.h"
#include "TTransfer.h"

#include <QTimer>

TTransferTimers::TTransferTimers(QObject *parent) : QObject(parent)
{
    const char *names[] = {"TmrInfo", "TmrData", "TmrPause", "TmrAnswer"};
    // The timers belong to the owner (the window), beside its other parts.
    QObject *owner = parent ? parent : this;
    for (size_t i = 0; i < m_timers.size(); ++i) {
        auto *timer = new QTimer(owner);
        timer->setObjectName(QLatin1String(names[i]));
        timer->setSingleShot(true);
        // A coarse timer may tick up to 5 % early or late; the splicer gets
        // its full gap between an answer and the next request, and no more.
        timer->setTimerType(Qt::PreciseTimer);
        m_timers[i] = timer;
    }
}

void TTransferTimers::Drive(TTransfer &transfer)
{
    TTransfer *t = &transfer;
    connect(Get(Info), &QTimer::timeout, this, Guarded([t] { t->TmrInfoTimer(); }));
    connect(Get(Data), &QTimer::timeout, this, Guarded([t] { t->TmrDataTimer(); }));
    connect(Get(Pause), &QTimer::timeout, this, Guarded([t] { t->TmrPauseTimer(); }));
    connect(Get(Answer), &QTimer::timeout, this, Guarded([t] { t->TmrAnswerTimer(); }));
}

void TTransferTimers::Start(Timer timer, int milliseconds)
{
    QTimer *t = Get(timer);
    if (!t->isActive())
        t->start(milliseconds);
}

void TTransferTimers::Stop(Timer timer)
{
    Get(timer)->stop();
}

bool TTransferTimers::IsActive(Timer timer) const
{
    return Get(timer)->isActive();
}

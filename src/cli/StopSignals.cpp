#include "StopSignals.h"

#include "AppError.h"
#include "ArchiveWatchdog.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One object at a time owns the handlers; the pipe is what the handler
// reaches, so it lives outside the object.
int g_pipe[2] = {-1, -1};
struct sigaction g_previousInt;
struct sigaction g_previousTerm;

void OnSignal(int signalNumber)
{
    const int saved = errno;
    // A statement blocked on a server that does not answer would hold the
    // stop up until its bound: it ends now, and no new one waits.
    ArchiveWatchdog::StopFromSignalHandler();
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The pipe is non-blocking: when it is full, enough stops are pending.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

TStopSignals::TStopSignals(QObject *parent) : QObject(parent)
{
    if (g_pipe[0] >= 0)
        throw EAppError(QStringLiteral("The stop signals are already being watched"));
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw EAppError(QStringLiteral("Cannot watch for Ctrl+C: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TStopSignals::readPipe);
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // A read or write the signal interrupts goes on instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, &g_previousInt);
    ::sigaction(SIGTERM, &action, &g_previousTerm);
}

TStopSignals::~TStopSignals()
{
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TStopSignals::readPipe()
{
    unsigned char bytes[16];
    const ssize_t n = ::read(g_pipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i)
        emit Raised(bytes[i]);
}

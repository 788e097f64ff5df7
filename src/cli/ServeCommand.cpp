// fusionsplicer serve: the web view's HTTP server on the configured archive,
// until Ctrl+C or SIGTERM, which let the requests under way finish.
#include "ServeCommand.h"

#include "CliSupport.h"
#include "WebServer.h"

#include <QCommandLineParser>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

sigset_t StopSignals()
{
    sigset_t stopSet;
    sigemptyset(&stopSet);
    sigaddset(&stopSet, SIGINT);
    sigaddset(&stopSet, SIGTERM);
    return stopSet;
}

// Ctrl+C and SIGTERM, taken by a thread of their own with sigwait: the
// server runs on plain threads, not an event loop, and its stop is safe to
// call from any thread (never from inside a signal handler). The stopSet
// are blocked (TBlockedStopSignals) before the server starts its threads,
// so that none of them takes one.
class TStopWaiter
{
public:
    explicit TStopWaiter(TWebServer &server)
    {
        m_thread = std::thread([this, &server] {
            const sigset_t stopSet = StopSignals();
            int number = 0;
            sigwait(&stopSet, &number);
            if (m_done)
                return;
            PrintNote(QStringLiteral("Stopping once the requests under way are answered (again to stop at once)"));
            server.Stop();
            // A second Ctrl+C: a download that will not finish is not
            // waited for.
            sigwait(&stopSet, &number);
            if (!m_done)
                std::_Exit(kExitFailure);
        });
    }
    ~TStopWaiter()
    {
        // The server stopped by itself: wake the waiter with a signal only
        // it takes.
        m_done = true;
        pthread_kill(m_thread.native_handle(), SIGTERM);
        m_thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Blocks the stop stopSet from here on, for every thread made after.
class TBlockedStopSignals
{
public:
    TBlockedStopSignals()
    {
        const sigset_t stopSet = StopSignals();
        pthread_sigmask(SIG_BLOCK, &stopSet, &m_previous);
    }
    ~TBlockedStopSignals() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

private:
    sigset_t m_previous;
};

} // namespace

int RunServe(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the web view of the configured archive: jobs, closures and positions, downloads, "
                       "and the customer's acceptance, in a browser. On a PostgreSQL archive users sign in with "
                       "their database login; on the SQLite archive it listens on this machine only, read-only. "
                       "Ctrl+C or SIGTERM stop it once the requests under way are answered. [Web] Listen and "
                       "IdleMinutes in Standard.ini set the address and the idle time of a session."));
    const QCommandLineOption listen(QStringLiteral("listen"),
                                    QStringLiteral("The address and port to listen on (default 127.0.0.1:8080)."),
                                    QStringLiteral("ADDR:PORT"));
    const QCommandLineOption tlsCert(QStringLiteral("tls-cert"),
                                     QStringLiteral("Serve HTTPS with this certificate (PEM); needs --tls-key."),
                                     QStringLiteral("FILE"));
    const QCommandLineOption tlsKey(QStringLiteral("tls-key"), QStringLiteral("The certificate's private key (PEM)."),
                                    QStringLiteral("FILE"));
    parser.addOptions({listen, tlsCert, tlsKey});
    if (!ParseCommand(parser, arguments, 0, 0))
        return kExitSuccess;
    if (parser.isSet(tlsCert) != parser.isSet(tlsKey))
        throw EUsageError(QStringLiteral("--tls-cert and --tls-key go together"));

    // Before any thread starts (the archive's watchdog, the server's pool).
    TBlockedStopSignals blocked;
    const TArchiveSettings archive = TArchiveSettings::Load();
    archive.Check();
    TWebServerOptions options = TWebServerOptions::Load(archive);
    if (parser.isSet(listen))
        options.SetListen(parser.value(listen), QStringLiteral("--listen"));
    options.tlsCert = parser.value(tlsCert);
    options.tlsKey = parser.value(tlsKey);

    TWebServer server(options);
    {
        TStopWaiter waiter(server);
        WriteOut(QStringLiteral("Serving %1 on %2\n").arg(archive.Describe(), server.Url()));
        FlushOut();
        server.Run();
    }
    PrintNote(QStringLiteral("Stopped serving %1").arg(archive.Describe()));
    return kExitSuccess;
}

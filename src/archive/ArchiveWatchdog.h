#pragma once
// The client's own bound on a wait for the server. The server's
// statement_timeout cannot fire when the server itself stops (a machine
// that freezes, a process stopped), and the kernel's TCP timeouts do not
// fire while the other end still acknowledges: a blocked read on the
// connection would wait for ever. So each statement is watched from a
// thread of its own, which shuts the connection's socket down when the
// statement outlives its bound (or at once when the program is told to
// stop); the blocked call then returns with an error.

// Whether the socket was shut down under a watch, and why.
enum class AnswerCut
{
    None,
    Late,    // the statement outlived its bound
    Stopped, // the program was told to stop (Ctrl+C, SIGTERM)
};

class TAnswerWatch
{
public:
    // Watches the socket (libpq's) until destruction; a socket below 0 is
    // not watched. boundMs counts from now; 0 waits until a stop.
    TAnswerWatch(int socket, int boundMs);
    ~TAnswerWatch();
    TAnswerWatch(const TAnswerWatch &) = delete;
    TAnswerWatch &operator=(const TAnswerWatch &) = delete;

    AnswerCut Cut() const;

private:
    unsigned long long m_id = 0;
};

namespace ArchiveWatchdog {
// Every watched wait ends now, and every later one at once: the program is
// ending. Safe inside a signal handler (it sets a flag and writes a byte).
void StopFromSignalHandler();
// Whether a stop was asked for; a new connection to a server is not made then.
bool Stopping();
} // namespace ArchiveWatchdog

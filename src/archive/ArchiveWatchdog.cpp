#include "ArchiveWatchdog.h"

#include <QtGlobal>

#include <atomic>

#if defined(Q_OS_UNIX)

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct TWatched
{
    int socket;
    Clock::time_point deadline;
    AnswerCut cut = AnswerCut::None;
};

// Reached from a signal handler: plain atomics only.
std::atomic<bool> g_stopping{false};
std::atomic<int> g_wakeWrite{-1};

void Wake()
{
    const int fd = g_wakeWrite.load();
    if (fd < 0)
        return;
    const char byte = 1;
    // Non-blocking: a full pipe already wakes the thread.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

// One thread for every connection of the process. Never destroyed: a
// statement may still be watched while static objects go at exit.
class TWatchdog
{
public:
    static TWatchdog &Instance()
    {
        static TWatchdog *instance = new TWatchdog;
        return *instance;
    }

    unsigned long long Add(int socket, int boundMs)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // No bound: only a stop cuts the wait.
        TWatched watched{socket, boundMs > 0 ? Clock::now() + std::chrono::milliseconds(boundMs)
                                             : Clock::time_point::max()};
        if (g_stopping.load()) {
            ::shutdown(socket, SHUT_RDWR);
            watched.cut = AnswerCut::Stopped;
        }
        const unsigned long long id = ++m_lastId;
        m_watched.emplace(id, watched);
        // Bounds are alike, so a new deadline mostly comes after the one the
        // thread waits for: no wake-up (a write and a switch) per statement.
        if (watched.deadline < m_sleepsUntil)
            Wake();
        return id;
    }

    // After this, the socket is never touched again: it may be closed.
    void Remove(unsigned long long id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_watched.erase(id);
    }

    AnswerCut Cut(unsigned long long id)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_watched.find(id);
        return it == m_watched.end() ? AnswerCut::None : it->second.cut;
    }

private:
    TWatchdog()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return; // without its thread, waits are bounded by the server alone
        m_wakeRead = fds[0];
        g_wakeWrite = fds[1];
        std::thread([this] { Run(); }).detach();
    }

    void Run()
    {
        for (;;) {
            int timeoutMs = -1;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                const Clock::time_point now = Clock::now();
                m_sleepsUntil = Clock::time_point::max();
                for (const auto &[id, watched] : m_watched) {
                    if (watched.cut != AnswerCut::None || watched.deadline == Clock::time_point::max())
                        continue;
                    m_sleepsUntil = std::min(m_sleepsUntil, watched.deadline);
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(watched.deadline - now).count();
                    const int ms = static_cast<int>(std::max<long long>(0, left));
                    timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
                }
            }
            pollfd wake{m_wakeRead, POLLIN, 0};
            if (::poll(&wake, 1, timeoutMs) > 0) {
                char bytes[64];
                while (::read(m_wakeRead, bytes, sizeof bytes) > 0) {
                }
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            const bool stopping = g_stopping.load();
            const Clock::time_point now = Clock::now();
            for (auto &[id, watched] : m_watched) {
                if (watched.cut != AnswerCut::None || (!stopping && now < watched.deadline))
                    continue;
                // The blocked read sees the end of the stream and returns;
                // the socket itself stays open for its owner to close.
                ::shutdown(watched.socket, SHUT_RDWR);
                watched.cut = stopping ? AnswerCut::Stopped : AnswerCut::Late;
            }
        }
    }

    std::mutex m_mutex;
    std::map<unsigned long long, TWatched> m_watched;
    unsigned long long m_lastId = 0;
    // When the thread wakes next by itself (max: only when woken).
    Clock::time_point m_sleepsUntil = Clock::time_point::min();
    int m_wakeRead = -1;
};

} // namespace

TAnswerWatch::TAnswerWatch(int socket, int boundMs)
{
    if (socket >= 0)
        m_id = TWatchdog::Instance().Add(socket, boundMs);
}

TAnswerWatch::~TAnswerWatch()
{
    if (m_id != 0)
        TWatchdog::Instance().Remove(m_id);
}

AnswerCut TAnswerWatch::Cut() const
{
    return m_id == 0 ? AnswerCut::None : TWatchdog::Instance().Cut(m_id);
}

namespace ArchiveWatchdog {

void StopFromSignalHandler()
{
    g_stopping = true;
    Wake();
}

bool Stopping()
{
    return g_stopping.load();
}

} // namespace ArchiveWatchdog

#else

// Elsewhere the server's own bounds are the only ones for now: nothing is
// watched, and a stop is only noted.
namespace {
std::atomic<bool> g_stopping{false};
}

TAnswerWatch::TAnswerWatch(int, int) {}
TAnswerWatch::~TAnswerWatch() = default;
AnswerCut TAnswerWatch::Cut() const
{
    return AnswerCut::None;
}

namespace ArchiveWatchdog {
void StopFromSignalHandler()
{
    g_stopping = true;
}
bool Stopping()
{
    return g_stopping.load();
}
} // namespace ArchiveWatchdog

#endif

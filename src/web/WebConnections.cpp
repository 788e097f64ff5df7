#include "WebConnections.h"

#include <QDateTime>

#include <list>
#include <memory>

namespace {

// A few per thread: the server's own login and the sessions this thread
// served last. The pool's threads times this bounds the server's
// connections to the database.
constexpr size_t kPerThread = 4;
// A connection unused for longer is asked whether it still answers before
// it is handed out: a restarted server, or one that ended idle sessions,
// leaves connections that fail at their next statement.
constexpr qint64 kCheckAfterIdleMs = 10 * 1000;

struct TKept
{
    QByteArray key;
    std::unique_ptr<TArchiveConnection> connection;
    qint64 usedMs = 0;
};

// Destroyed with its thread, on that thread, as Qt wants.
thread_local std::list<TKept> t_kept;

bool StillAnswers(TArchiveConnection &connection)
{
    try {
        connection.Scalar(QStringLiteral("SELECT 1"));
        return true;
    } catch (const EAppError &) {
        return false;
    }
}

} // namespace

namespace WebConnections {

TArchiveConnection &Get(const QByteArray &key, const std::function<TArchiveConnection()> &open)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (auto it = t_kept.begin(); it != t_kept.end(); ++it) {
        if (it->key != key)
            continue;
        if (now - it->usedMs > kCheckAfterIdleMs && !StillAnswers(*it->connection)) {
            t_kept.erase(it);
            break;
        }
        it->usedMs = now;
        t_kept.splice(t_kept.begin(), t_kept, it); // most recent first
        return *t_kept.front().connection;
    }
    auto opened = std::make_unique<TArchiveConnection>(open());
    while (t_kept.size() >= kPerThread)
        t_kept.pop_back();
    t_kept.push_front(TKept{key, std::move(opened), now});
    return *t_kept.front().connection;
}

void Drop(const QByteArray &key)
{
    t_kept.remove_if([&](const TKept &kept) { return kept.key == key; });
}

void Recover(const QByteArray &key)
{
    for (TKept &kept : t_kept) {
        if (kept.key != key)
            continue;
        kept.connection->Rollback();
        if (!StillAnswers(*kept.connection))
            Drop(key);
        return;
    }
}

} // namespace WebConnections

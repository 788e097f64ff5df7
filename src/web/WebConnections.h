#pragma once
// The archive connections of the web server's worker threads. Qt ties an
// SQL connection to the thread that opened it, and httplib runs each
// request on one of its pool's threads: so every thread keeps its own few
// connections, one per key (the server's own login, or one signed-in
// session), opened on first use and dropped, least recently used first,
// past a small bound.
#include "ArchiveConnection.h"

#include <QByteArray>

#include <functional>

namespace WebConnections {

// The calling thread's connection under `key`, opened with `open` when the
// thread has none, or when the one it kept lay idle a while and no longer
// answers (the server ended it, or restarted). Throws what `open` throws.
TArchiveConnection &Get(const QByteArray &key, const std::function<TArchiveConnection()> &open);
// Drops the calling thread's connection under `key`, if any.
void Drop(const QByteArray &key);
// After a request failed on the connection under `key`: ends a transaction
// it left open (a failed statement leaves the server's transaction unable
// to go on), and drops the connection if it no longer answers, so that the
// next request opens a fresh one.
void Recover(const QByteArray &key);

} // namespace WebConnections

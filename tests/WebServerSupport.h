#pragma once
// The web server (TWebServer) running on a thread, on a free loopback port,
// for the tests and benchmarks of the web view's routes: on SQLite without
// sign-in; on a PostgreSQL server signed in as a login role that may read
// everything, so that what is measured or checked is the route, not the
// grants (tests of roles sign in as the roles themselves).
#include "ArchiveSettings.h"
#include "WebServer.h"

#include <httplib.h>

#include <QString>

#include <thread>

class PgServer;

class TRunningWebServer
{
public:
    // `pg` is the server of a PostgreSQL archive (null for SQLite). Error()
    // says what failed when the server did not start or the sign-in failed.
    TRunningWebServer(const TArchiveSettings &archive, PgServer *pg);
    ~TRunningWebServer();
    TRunningWebServer(const TRunningWebServer &) = delete;
    TRunningWebServer &operator=(const TRunningWebServer &) = delete;

    int Port() const { return m_server.Port(); }
    // What every request carries: the session's cookie (none on SQLite).
    const httplib::Headers &Headers() const { return m_headers; }
    // A client of this server that waits up to a minute for an answer.
    httplib::Client Client() const;
    QString Error() const { return m_error; }

private:
    TWebServer m_server;
    std::thread m_thread;
    httplib::Headers m_headers;
    QString m_error;
};

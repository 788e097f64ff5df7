#pragma once
// The web view's routes served over real HTTP on a free loopback port,
// without sessions: each worker thread keeps one connection to the archive
// (on SQLite the file opened read-only), as the web server keeps one per
// thread and session. Errors answer as the server's do: 404 for
// EWebNotFound, 500 for others, with their text. For the tests and the
// benchmark of routes that do not depend on who is signed in.
#include "ArchiveSettings.h"
#include "WebRoutes.h"

#include <functional>
#include <thread>

class TWebRouteHost : public TWebRoutes
{
public:
    // Serves the routes `add` registers (AddWebLiveRoutes...).
    TWebRouteHost(const TArchiveSettings &settings, const std::function<void(TWebRoutes &)> &add);
    ~TWebRouteHost() override;
    int Port() const { return m_port; }

    void Get(const std::string &path, TWebHandler handler) override;
    void Post(const std::string &path, TWebHandler handler) override;

private:
    httplib::Server::Handler Wrapped(TWebHandler handler);

    TArchiveSettings m_settings;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

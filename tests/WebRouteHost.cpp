#include "WebRouteHost.h"

#include "ArchiveConnection.h"

#include <chrono>
#include <map>
#include <memory>

TWebRouteHost::TWebRouteHost(const TArchiveSettings &settings, const std::function<void(TWebRoutes &)> &add)
    : m_settings(settings)
{
    add(*this);
    m_port = m_server.bind_to_any_port("127.0.0.1");
    // Bound and listening already: a client that connects before the
    // thread accepts waits in the backlog.
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
}

TWebRouteHost::~TWebRouteHost()
{
    // stop() before the thread began serving would be lost, and join wait
    // for ever.
    for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_server.stop();
    m_thread.join();
}

void TWebRouteHost::Get(const std::string &path, TWebHandler handler)
{
    m_server.Get(path, Wrapped(std::move(handler)));
}

void TWebRouteHost::Post(const std::string &path, TWebHandler handler)
{
    m_server.Post(path, Wrapped(std::move(handler)));
}

httplib::Server::Handler TWebRouteHost::Wrapped(TWebHandler handler)
{
    return [this, handler](const httplib::Request &request, httplib::Response &response) {
        // One connection per worker thread and host, kept while the thread
        // lives (Qt ties a connection to the thread that opened it).
        thread_local std::map<const TWebRouteHost *, std::unique_ptr<TArchiveConnection>> connections;
        const bool sqlite = m_settings.backend == ArchiveBackend::Sqlite;
        try {
            std::unique_ptr<TArchiveConnection> &archive = connections[this];
            if (!archive)
                archive = std::make_unique<TArchiveConnection>(sqlite ? TArchiveConnection::ReadOnlyLocal(m_settings)
                                                                      : TArchiveConnection(m_settings));
            TWebContext context{*archive, {}, {}, sqlite};
            handler(request, response, context);
        } catch (const EWebNotFound &e) {
            response.status = 404;
            response.set_content(e.message().toStdString(), "text/plain");
        } catch (const EAppError &e) {
            response.status = 500;
            response.set_content(e.message().toStdString(), "text/plain");
        }
    };
}

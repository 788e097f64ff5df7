/*
 * Runs the web server on its own thread while the object lives and, for a PostgreSQL archive,
 * signs in over HTTP so that tests can send the session's cookie. The constructor ends at the
 * first step that fails, leaving the reason in m_error and m_headers empty. The destructor stops
 * the server before it joins the thread.
 */
#include "WebServerSupport.h"

#include "PgServer.h"

namespace {

const char *const kReader = "web_reader";
const char *const kReaderPassword = "reader pass";

TWebServerOptions Options(const TArchiveSettings &archive)
{
    TWebServerOptions options;
    options.archive = archive;
    // Port 0 has the system pick a free port, which Port() reports.
    options.port = 0;
    return options;
}

} // namespace

TRunningWebServer::TRunningWebServer(const TArchiveSettings &archive, PgServer *pg)
    : m_server(Options(archive)), m_thread([this] { m_server.Run(); })
{
    if (!pg)
        return;
    const QString role = QString::fromLatin1(kReader);
    // CREATE ROLE has no IF NOT EXISTS, hence the block: a second server on the same PostgreSQL
    // finds the role there.
    if (pg->psql(QStringLiteral("DO $$BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = '%1') THEN "
                                "CREATE ROLE %1 LOGIN SUPERUSER PASSWORD '%2'; END IF; END$$;")
                     .arg(role, QLatin1String(kReaderPassword)))
            .isNull()) {
        m_error = QStringLiteral("Cannot make the login role %1: %2").arg(role, pg->error());
        return;
    }
    httplib::Client client = Client();
    const httplib::Result answer = client.Post("/signin", httplib::Params{{"user", kReader}, {"password", kReaderPassword}});
    const std::string cookie = answer ? answer->get_header_value("Set-Cookie") : std::string();
    if (cookie.rfind("fs_session=", 0) != 0) {
        m_error = QStringLiteral("Signing in as %1 failed: %2")
                      .arg(QLatin1String(kReader), answer ? QString::fromStdString(answer->body)
                                                          : QString::fromStdString(httplib::to_string(answer.error())));
        return;
    }
    // Only the name and value go back: "fs_session=abc; Path=/" becomes "fs_session=abc".
    m_headers = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
}

TRunningWebServer::~TRunningWebServer()
{
    m_server.Stop();
    m_thread.join();
}

httplib::Client TRunningWebServer::Client() const
{
    httplib::Client client("127.0.0.1", Port());
    client.set_read_timeout(60, 0);
    return client;
}

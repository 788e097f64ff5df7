#include "WebServer.h"

#include "Archive.h"
#include "ArchiveDenied.h"
#include "UAddrDef.h"
#include "WebConnections.h"
#include "WebHtml.h"
#include "WebRoutes.h"
#include "WebSessions.h"
#include "WebSignIn.h"

#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <cstdio>

namespace {

const std::string kCookieName = "fs_session";
const QByteArray kServiceKey = QByteArrayLiteral("service");
const QByteArray kLocalKey = QByteArrayLiteral("local");
const QByteArray kEmptyKey = QByteArrayLiteral("empty");
// Headers of a request past this, in all, are refused (431): no form or
// browser needs more, and httplib itself bounds only each line.
constexpr size_t kMaxHeaderBytes = 16 * 1024;
constexpr size_t kMaxHeaderCount = 100;
// Worker threads: each serves one connection at a time and keeps a few
// database connections. No keep-alive wait: a thread waiting on an idle
// connection for its next question serves nobody else, and a hundred pages
// asking for changes every few seconds would hold every thread.
constexpr size_t kWorkerThreads = 16;
constexpr time_t kKeepAliveSeconds = 0;

const char *const kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; frame-ancestors 'none'; "
    "form-action 'self'; base-uri 'none'";

QString Text(const std::string &text)
{
    return QString::fromStdString(text);
}

std::string Std(const QString &text)
{
    return text.toStdString();
}

void Log(const QString &line)
{
    // Standard error, a line at a time: systemd's journal takes it. Never
    // a password, a cookie or a query's values.
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void SetHeaderOnce(httplib::Response &res, const char *name, const std::string &value)
{
    if (!res.has_header(name))
        res.set_header(name, value);
}

void SecurityHeaders(httplib::Response &res)
{
    SetHeaderOnce(res, "Content-Security-Policy", kContentSecurityPolicy);
    SetHeaderOnce(res, "X-Content-Type-Options", "nosniff");
    SetHeaderOnce(res, "Referrer-Policy", "same-origin");
    SetHeaderOnce(res, "X-Frame-Options", "DENY");
    // A handler that may be cached (the style sheet) says so itself.
    SetHeaderOnce(res, "Cache-Control", "no-store");
}

void Page(httplib::Response &res, int status, const QByteArray &html)
{
    res.status = status;
    res.set_content(html.constData(), size_t(html.size()), "text/html; charset=utf-8");
}

void MessagePage(httplib::Response &res, int status, const QString &title, const QString &text)
{
    Page(res, status,
         WebPlainPageHtml(title, QStringLiteral("<h1>%1</h1>\n<p class=\"message\">%2</p>\n")
                                     .arg(HtmlText(title), HtmlText(text))));
}

QByteArray CookieOf(const httplib::Request &req)
{
    const std::string header = req.get_header_value("Cookie");
    size_t at = 0;
    while (at < header.size()) {
        size_t end = header.find(';', at);
        if (end == std::string::npos)
            end = header.size();
        std::string pair = header.substr(at, end - at);
        const size_t start = pair.find_first_not_of(' ');
        if (start != std::string::npos)
            pair.erase(0, start);
        if (pair.compare(0, kCookieName.size() + 1, kCookieName + "=") == 0)
            return QByteArray::fromStdString(pair.substr(kCookieName.size() + 1));
        at = end + 1;
    }
    return {};
}

// A browser finding its way (or posting a form): sent to the sign-in form.
// Scripts (the live pages' questions, part=main) and other programs get 401.
bool WantsPage(const httplib::Request &req)
{
    return req.get_header_value("Accept").find("text/html") != std::string::npos
           && req.get_param_value("part") != "main";
}

// What the user asked for, to come back to after signing in.
QString Target(const httplib::Request &req)
{
    return Text(req.target.empty() ? req.path : req.target);
}

bool IsPublic(const std::string &path)
{
    return path.rfind("/static/", 0) == 0;
}

bool IsLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

} // namespace

// ---- options -----------------------------------------------------------------

void TWebServerOptions::SetListen(const QString &value, const QString &where)
{
    const QString text = value.trimmed();
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    QString hostPart = colon > 0 ? text.left(colon) : QString();
    if (hostPart.startsWith(QLatin1Char('[')) && hostPart.endsWith(QLatin1Char(']')))
        hostPart = hostPart.mid(1, hostPart.size() - 2);
    bool ok = false;
    const int number = colon > 0 ? text.mid(colon + 1).toInt(&ok) : 0;
    if (!ok || number < 0 || number > 65535 || hostPart.isEmpty() || hostPart.contains(QLatin1Char('[')))
        throw EAppError(QStringLiteral("The address to listen on %1 (%2) is not ADDRESS:PORT, e.g. 127.0.0.1:8080.")
                            .arg(text, where));
    host = hostPart;
    port = number;
}

QString TWebServerOptions::Url() const
{
    const QString shownHost = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    return QStringLiteral("%1://%2:%3")
        .arg(tlsCert.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"), shownHost)
        .arg(port);
}

TWebServerOptions TWebServerOptions::Load(const TArchiveSettings &archive)
{
    TWebServerOptions options;
    options.archive = archive;
    const QString section = QStringLiteral("Web");
    const QString listen = ReadIniText(section, QStringLiteral("Listen")).trimmed();
    if (!listen.isEmpty())
        options.SetListen(listen, QStringLiteral("Listen in section [Web] of %1").arg(SettingsFilePath()));
    const QString proxies = ReadIniText(section, QStringLiteral("TrustedProxies")).trimmed();
    for (const QString &proxy : proxies.split(QLatin1Char(','), Qt::SkipEmptyParts))
        options.trustedProxies << proxy.trimmed();
    const QString idle = ReadIniText(section, QStringLiteral("IdleMinutes")).trimmed();
    if (!idle.isEmpty()) {
        bool ok = false;
        const double minutes = idle.toDouble(&ok);
        if (!ok || minutes <= 0 || minutes > 24 * 60)
            throw EAppError(QStringLiteral("The idle time IdleMinutes=%1 in section [Web] of %2 is not a number of "
                                           "minutes above 0 and up to 1440.")
                                .arg(idle, SettingsFilePath()));
        options.idleSeconds = std::max<qint64>(1, qint64(minutes * 60));
    }
    return options;
}

// ---- the server --------------------------------------------------------------

struct TWebServer::TImpl : TWebRoutes
{
    TWebServerOptions options;
    bool local = true; // the SQLite archive: read-only, no sign-in
    std::unique_ptr<httplib::Server> http;
    TWebSessions sessions;
    TWebSignInAttempts attempts;
    std::atomic<bool> stopping{false}, inRun{false}, runDone{false};

    explicit TImpl(const TWebServerOptions &o)
        : options(o), local(o.archive.backend == ArchiveBackend::Sqlite),
          sessions(o.idleSeconds * 1000, o.lifetimeSeconds * 1000),
          attempts(o.attemptLimit, o.attemptWindowSeconds * 1000)
    {
    }

    // The server's own login: sessions and sign-in attempts only.
    TArchiveConnection &Service()
    {
        return WebConnections::Get(kServiceKey, [this] { return TArchiveConnection(options.archive); });
    }

    // For the public routes (style sheet, script): an empty archive, so
    // that nothing of the real one is shown without a session.
    static TArchiveConnection &Empty()
    {
        return WebConnections::Get(kEmptyKey, [] {
            TArchiveSettings none;
            none.sqliteFile = QStringLiteral(":memory:");
            return TArchiveConnection::Local(none);
        });
    }

    void Get(const std::string &path, TWebHandler handler) override
    {
        const bool open = IsPublic(path);
        http->Get(path, [this, handler, open](const httplib::Request &req, httplib::Response &res) {
            Serve(req, res, handler, false, open);
        });
    }

    void Post(const std::string &path, TWebHandler handler) override
    {
        http->Post(path, [this, handler](const httplib::Request &req, httplib::Response &res) {
            Serve(req, res, handler, true, false);
        });
    }

    void Refuse(const httplib::Request &req, httplib::Response &res, int status, const QString &text)
    {
        if (status == 401 && WantsPage(req)) {
            // Back to the page after signing in; a form's target is no page.
            const QString next = req.method == "GET" ? Target(req) : QStringLiteral("/");
            res.set_redirect(Std(QStringLiteral("/signin?next=%1").arg(UrlValue(next))), 303);
            return;
        }
        MessagePage(res, status,
                    status == 401 ? QStringLiteral("Not signed in") : QStringLiteral("Refused"), text);
    }

    // A form posted from a page of another site: refused before anything
    // else, whatever it carries. Browsers name the page's origin.
    // The host is compared, not the scheme: behind a proxy that ends TLS
    // the browser's origin is https while this server hears http.
    bool CrossSite(const httplib::Request &req) const
    {
        const std::string origin = req.get_header_value("Origin");
        if (origin.empty())
            return false;
        const size_t scheme = origin.find("://");
        return scheme == std::string::npos || origin.substr(scheme + 3) != req.get_header_value("Host");
    }

    bool FromTrustedProxy(const httplib::Request &req) const
    {
        return options.trustedProxies.contains(Text(req.remote_addr));
    }

    // Who is signing in, for the limit per address: behind a trusted proxy
    // the last address it added to X-Forwarded-For (earlier ones the
    // client could have written itself).
    QString ClientAddress(const httplib::Request &req) const
    {
        if (FromTrustedProxy(req) && req.has_header("X-Forwarded-For")) {
            const QString chain = Text(req.get_header_value("X-Forwarded-For"));
            const QString last = chain.section(QLatin1Char(','), -1).trimmed();
            if (!last.isEmpty())
                return last;
        }
        return Text(req.remote_addr);
    }

    // HTTPS here, or at a trusted proxy that says so.
    bool Secure(const httplib::Request &req) const
    {
        return !options.tlsCert.isEmpty()
               || (FromTrustedProxy(req) && req.get_header_value("X-Forwarded-Proto") == "https");
    }

    void Serve(const httplib::Request &req, httplib::Response &res, const TWebHandler &handler, bool post,
               bool open)
    {
        QByteArray connectionKey;
        try {
            if (post && CrossSite(req))
                return Refuse(req, res, 403, QStringLiteral("A form from another site is not taken."));
            if (open) {
                TWebContext context{Empty(), {}, {}, true};
                handler(req, res, context);
                return GuardContent(res, kEmptyKey);
            }
            if (local) {
                if (post)
                    return Refuse(req, res, 403,
                                  QStringLiteral("This web view of %1 is read-only.").arg(options.archive.Describe()));
                connectionKey = kLocalKey;
                TArchiveConnection &archive = WebConnections::Get(
                    kLocalKey, [this] { return TArchiveConnection::ReadOnlyLocal(options.archive); });
                TWebContext context{archive, {}, {}, true};
                handler(req, res, context);
                return GuardContent(res, kLocalKey);
            }
            const std::optional<TWebSession> session = sessions.Find(Service(), CookieOf(req));
            if (!session)
                return Refuse(req, res, 401, QStringLiteral("Sign in to see this."));
            if (post && !WebCrypto::SameToken(QByteArray::fromStdString(req.get_param_value("csrf")),
                                              session->csrfToken))
                return Refuse(req, res, 403,
                              QStringLiteral("The form was refused: it did not come from this session's page. "
                                             "Reload the page and send it again."));
            TArchiveConnection *archive = UserConnection(*session);
            if (!archive)
                return Refuse(req, res, 401, QStringLiteral("Sign in again."));
            connectionKey = session->id;
            TWebContext context{*archive, session->user, session->csrfToken, false};
            handler(req, res, context);
            GuardContent(res, connectionKey);
        } catch (const EWebNotFound &error) {
            Recover(connectionKey);
            res.headers.clear();
            MessagePage(res, 404, QStringLiteral("Not found"), error.message());
        } catch (const EArchiveDenied &error) {
            // The database's grants said no: the user's role may not do it.
            Recover(connectionKey);
            res.headers.clear();
            MessagePage(res, 403, QStringLiteral("Not allowed"), error.message());
        } catch (const EAppError &error) {
            Recover(connectionKey);
            // The sessions' statements may have failed too (a server that
            // restarted).
            Recover(kServiceKey);
            res.headers.clear();
            MessagePage(res, 500, QStringLiteral("Failed"), error.message());
        } catch (...) {
            Recover(connectionKey);
            throw; // to the exception handler: a page without the server's inside
        }
    }

    static void Recover(const QByteArray &connectionKey)
    {
        if (!connectionKey.isEmpty())
            WebConnections::Recover(connectionKey);
    }

    // A download written while it is made (a content provider) runs after
    // the handler returned, outside httplib's guard: an exception there
    // would end the server. It ends that answer's connection instead (the
    // browser sees the download fail), and the log says why.
    static void GuardContent(httplib::Response &res, const QByteArray &connectionKey)
    {
        if (!res.content_provider_)
            return;
        res.content_provider_ = [provider = std::move(res.content_provider_),
                                 connectionKey](size_t offset, size_t length, httplib::DataSink &sink) {
            try {
                return provider(offset, length, sink);
            } catch (const std::exception &error) {
                Log(QStringLiteral("A download stopped: %1").arg(QString::fromLocal8Bit(error.what())));
                Recover(connectionKey);
                return false;
            }
        };
    }

    // The session's connection as its login role; null when the password
    // no longer opens it (changed, or the role dropped): the session ends.
    TArchiveConnection *UserConnection(const TWebSession &session)
    {
        try {
            return &WebConnections::Get(session.id, [&] {
                return TArchiveConnection::AsLogin(
                    options.archive, session.user,
                    WebCrypto::OpenPassword(session.cookie, session.user, session.sealedPassword));
            });
        } catch (const EAppError &error) {
            Log(QStringLiteral("Ended the web session of %1: %2").arg(session.user, error.message()));
            sessions.End(Service(), session.cookie);
            return nullptr;
        }
    }

    std::string CookieHeader(const httplib::Request &req, const QByteArray &value, bool clear) const
    {
        std::string header = kCookieName + "=" + value.toStdString() + "; Path=/; HttpOnly; SameSite=Strict";
        if (Secure(req))
            header += "; Secure";
        if (clear)
            header += "; Max-Age=0";
        return header;
    }

    void AddSignInRoutes()
    {
        http->Get("/signin", [this](const httplib::Request &req, httplib::Response &res) {
            if (local)
                return res.set_redirect("/", 303);
            const QByteArray html = SignInPageHtml({}, {}, Text(req.get_param_value("next")));
            Page(res, 200, html);
        });
        http->Post("/signin", [this](const httplib::Request &req, httplib::Response &res) {
            try {
                SignIn(req, res);
            } catch (const EAppError &error) {
                Recover(kServiceKey);
                MessagePage(res, 503, QStringLiteral("Sign-in failed"), error.message());
            }
        });
        Post("/signout", [this](const httplib::Request &req, httplib::Response &res, TWebContext &) {
            const QByteArray cookie = CookieOf(req);
            WebConnections::Drop(WebCrypto::Sha256(cookie));
            sessions.End(Service(), cookie);
            res.set_header("Set-Cookie", CookieHeader(req, {}, true));
            res.set_redirect("/signin", 303);
        });
    }

    void SignIn(const httplib::Request &req, httplib::Response &res)
    {
        if (local)
            return Refuse(req, res, 403, QStringLiteral("This web view has no sign-in: it is read-only."));
        if (CrossSite(req))
            return Refuse(req, res, 403, QStringLiteral("A form from another site is not taken."));
        const QString user = Text(req.get_param_value("user")).trimmed();
        const QString password = Text(req.get_param_value("password"));
        const QString next = Text(req.get_param_value("next"));
        const QString address = ClientAddress(req);
        if (user.isEmpty() || password.isEmpty())
            return Page(res, 400, SignInPageHtml(QStringLiteral("Type a user name and a password."), user, next));
        TArchiveConnection &service = Service();
        if (attempts.Exceeded(service, address, user)) {
            Log(QStringLiteral("Sign-in refused for %1 from %2: too many failed sign-ins").arg(user, address));
            return Page(res, 429,
                        SignInPageHtml(QStringLiteral("Too many failed sign-ins from this address or for this user. "
                                                      "Try again in %1 minutes.")
                                           .arg((options.attemptWindowSeconds + 59) / 60),
                                       user, next));
        }
        std::optional<TArchiveConnection> login;
        // PostgreSQL names no role longer than 63 bytes: no need to ask it.
        if (user.toUtf8().size() <= 63) {
            try {
                login.emplace(TArchiveConnection::AsLogin(options.archive, user, password));
            } catch (const EAppError &error) {
                // The reason goes to the log (it names no password); the
                // page says the same whatever failed.
                Log(QStringLiteral("Sign-in failed for %1 from %2: %3").arg(user, address, error.message()));
            }
        }
        if (!login) {
            attempts.Failed(service, address, user);
            return Page(res, 401, SignInPageHtml(kSignInWrong, user, next));
        }
        const TWebSession session = sessions.Begin(service, user, password);
        // The proven connection serves the session's first page.
        WebConnections::Get(session.id, [&] { return std::move(*login); });
        res.set_header("Set-Cookie", CookieHeader(req, session.cookie, false));
        res.set_redirect(Std(SignInTarget(next)), 303);
    }

    void SetBounds()
    {
        http->set_payload_max_length(options.maxBodyBytes);
        http->set_read_timeout(options.ioTimeoutSeconds, 0);
        http->set_write_timeout(options.ioTimeoutSeconds, 0);
        http->set_keep_alive_timeout(kKeepAliveSeconds);
        // Headers and body go out in separate writes: without this the
        // second waits for the client's delayed acknowledgement, 40 ms on
        // every answer of a kept-alive connection.
        http->set_tcp_nodelay(true);
        http->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
        http->set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
            size_t bytes = 0;
            for (const auto &[name, value] : req.headers)
                bytes += name.size() + value.size() + 4;
            if (bytes <= kMaxHeaderBytes && req.headers.size() <= kMaxHeaderCount)
                return httplib::Server::HandlerResponse::Unhandled;
            MessagePage(res, 431, QStringLiteral("Refused"), QStringLiteral("The request's headers are too large."));
            return httplib::Server::HandlerResponse::Handled;
        });
        http->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request &,
                                                                         httplib::Response &res) {
            if (!res.body.empty() || res.content_provider_)
                return httplib::Server::HandlerResponse::Unhandled;
            const QString text = res.status == 404 ? QStringLiteral("This web view has no such page.")
                : res.status == 413                ? QStringLiteral("The request is too large.")
                                                   : QStringLiteral("The request was refused (HTTP %1).").arg(res.status);
            MessagePage(res, res.status, res.status == 404 ? QStringLiteral("Not found") : QStringLiteral("Refused"),
                        text);
            return httplib::Server::HandlerResponse::Handled;
        }));
        http->set_exception_handler([](const httplib::Request &req, httplib::Response &res, std::exception_ptr ep) {
            QString what = QStringLiteral("an unknown exception");
            try {
                std::rethrow_exception(ep);
            } catch (const std::exception &e) {
                what = QString::fromLocal8Bit(e.what());
            } catch (...) {
            }
            // The operator's log has the reason; the browser nothing of the
            // server's inside.
            Log(QStringLiteral("%1 %2 failed: %3").arg(Text(req.method), Text(req.path), what));
            res.headers.clear();
            MessagePage(res, 500, QStringLiteral("Failed"), QStringLiteral("The server could not answer this request."));
        });
        http->set_post_routing_handler([](const httplib::Request &, httplib::Response &res) { SecurityHeaders(res); });
    }
};

TWebServer::TWebServer(const TWebServerOptions &options) : m(std::make_unique<TImpl>(options))
{
    // A browser that goes away mid-answer must not end the server.
    std::signal(SIGPIPE, SIG_IGN);
    options.archive.Check();
    if (m->local && !IsLoopback(options.host))
        throw EAppError(QStringLiteral("Cannot listen on %1: %2 is served on this machine only, without sign-in; "
                                       "listen on 127.0.0.1 (or use a PostgreSQL archive, whose users sign in).")
                            .arg(options.host, options.archive.Describe()));
    if (options.tlsCert.isEmpty() != options.tlsKey.isEmpty())
        throw EAppError(QStringLiteral("HTTPS needs both a certificate and its key."));
    for (const QString &file : {options.tlsCert, options.tlsKey})
        if (!file.isEmpty() && !QFileInfo(file).isReadable())
            throw EAppError(QStringLiteral("Cannot read the TLS file %1.").arg(file));
    {
        // Once as the settings' user: reachable, and its schema the
        // program's (an older archive is upgraded here, before any reader;
        // a SQLite archive not made yet is made, empty).
        TArchive archive(options.archive);
    }
    if (options.tlsCert.isEmpty()) {
        m->http = std::make_unique<httplib::Server>();
    } else {
        auto tls = std::make_unique<httplib::SSLServer>(QFile::encodeName(options.tlsCert).constData(),
                                                        QFile::encodeName(options.tlsKey).constData());
        if (!tls->is_valid())
            throw EAppError(QStringLiteral("Cannot use the TLS certificate %1 with the key %2: OpenSSL refused them.")
                                .arg(options.tlsCert, options.tlsKey));
        m->http = std::move(tls);
    }
    m->SetBounds();
    m->AddSignInRoutes();
    if (options.routes) {
        options.routes(*m);
    } else {
        AddWebPageRoutes(*m);
        AddWebDownloadRoutes(*m);
        AddWebLiveRoutes(*m);
        AddWebAcceptanceRoutes(*m);
    }

    const std::string host = Std(options.host);
    if (options.port == 0) {
        m->options.port = m->http->bind_to_any_port(host);
        if (m->options.port <= 0)
            throw EAppError(QStringLiteral("Cannot listen on %1: no port is free there.").arg(options.host));
    } else if (!m->http->bind_to_port(host, options.port)) {
        throw EAppError(QStringLiteral("Cannot listen on %1:%2: the port is taken, or the address is not this "
                                       "machine's.")
                            .arg(options.host)
                            .arg(options.port));
    }
}

TWebServer::~TWebServer()
{
    Stop();
}

int TWebServer::Port() const
{
    return m->options.port;
}

QString TWebServer::Url() const
{
    return m->options.Url();
}

// httplib's stop() does nothing before its loop runs: a stop asked for just
// before Run (Ctrl+C at the start, a test that ends at once) must still
// hold. Each side marks itself before it looks at the other, so at least
// one of them sees the other.
void TWebServer::Run()
{
    m->inRun = true;
    if (!m->stopping)
        m->http->listen_after_bind();
    m->runDone = true;
}

void TWebServer::Stop()
{
    m->stopping = true;
    while (m->inRun && !m->runDone && !m->http->is_running())
        std::this_thread::yield();
    m->http->stop();
}

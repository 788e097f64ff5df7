// The web view's server over real HTTP (httplib's client against a server
// started here on a free port): on an SQLite archive, pages without sign-in
// and nothing changed; on a real PostgreSQL server (password login over
// TCP), sign-in as a database login role, the session cookie, the cross-site
// token, sessions shared by two servers, idle and absolute timeouts, the
// limit on failed sign-ins; on both, errors as escaped pages, bounds on
// requests and the security headers; and the command line's serve, stopped
// by SIGTERM while a request is under way, which it still answers.
#include "Archive.h"
#include "ArchiveSupport.h"
#include "CommandLineSupport.h"
#include "TestSupport.h"
#include "WebHtml.h"
#include "WebRoutes.h"
#include "WebServer.h"
#include "WebSessions.h"
#include "WebSignIn.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace {

const std::string kAnnaPassword = "anna's pass phrase";

// The web server's own login: it reads the archive's version, and keeps
// sessions and sign-in attempts, nothing else.
const char *const kWebLoginGrants = R"(
CREATE ROLE fusionsplicer_web LOGIN PASSWORD 'web pass';
GRANT CONNECT ON DATABASE web TO fusionsplicer_web;
GRANT SELECT ON archive_meta TO fusionsplicer_web;
GRANT SELECT, INSERT, UPDATE, DELETE ON web_sessions, web_signin_attempts TO fusionsplicer_web;
)";

QByteArray Body(const httplib::Result &r)
{
    return r ? QByteArray::fromStdString(r->body) : QByteArray("(no answer: ") + httplib::to_string(r.error()).c_str() + ")";
}

QByteArray Header(const httplib::Result &r, const char *name)
{
    return r ? QByteArray::fromStdString(r->get_header_value(name)) : QByteArray();
}

int Status(const httplib::Result &r)
{
    return r ? r->status : -1;
}

// The session cookie's value from a Set-Cookie header; empty when none.
QByteArray SessionCookie(const httplib::Result &r)
{
    const QByteArray header = Header(r, "Set-Cookie");
    if (!header.startsWith("fs_session="))
        return {};
    return header.mid(int(strlen("fs_session="))).split(';').first();
}

httplib::Headers WithCookie(const QByteArray &cookie)
{
    return {{"Cookie", "theme=dark; fs_session=" + cookie.toStdString()}};
}

// The token a page's forms carry.
std::string CsrfOf(const QByteArray &page)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("name=\"csrf\" value=\"([^\"]*)\"")).match(QString::fromUtf8(page));
    return match.captured(1).toStdString();
}

// Routes of this test: a page that shows what the request sent, who the
// archive says the user is, and whether the context is read-only; errors
// of each kind; and a public file.
void TestRoutes(TWebRoutes &routes)
{
    const TWebHandler echo = [](const httplib::Request &req, httplib::Response &res, TWebContext &context) {
        const QString who = context.archive.IsSqlite()
            ? QStringLiteral("sqlite")
            : context.archive.Scalar(QStringLiteral("SELECT current_user")).toString();
        const QString main = QStringLiteral("<p id=\"text\">%1</p><p id=\"who\">%2</p><p id=\"mode\">%3</p>")
                                 .arg(HtmlText(QString::fromStdString(req.get_param_value("text"))), HtmlText(who),
                                      context.readOnly ? QStringLiteral("read-only") : QStringLiteral("writable"));
        const QByteArray html = WebPageHtml(context, QStringLiteral("Echo"), main);
        res.set_content(html.constData(), size_t(html.size()), "text/html; charset=utf-8");
    };
    routes.Get("/echo", echo);
    routes.Post("/echo", echo);
    routes.Get("/fail", [](const httplib::Request &, httplib::Response &, TWebContext &) {
        throw EAppError(QStringLiteral("Closure <b>C1</b> has no tray 9."));
    });
    // What the user's role has no grant for (no role of this test has).
    routes.Get("/events", [](const httplib::Request &, httplib::Response &res, TWebContext &context) {
        res.set_content(context.archive.Scalar(QStringLiteral("SELECT COUNT(*) FROM job_events")).toString().toStdString(),
                        "text/plain");
    });
    routes.Get("/missing", [](const httplib::Request &, httplib::Response &, TWebContext &) {
        throw EWebNotFound(QStringLiteral("There is no job \"J<1>\"."));
    });
    routes.Get("/crash", [](const httplib::Request &, httplib::Response &, TWebContext &) {
        throw std::runtime_error("internal detail 0xdeadbeef");
    });
    // A snapshot begun, then a statement that fails: the server's
    // transaction is left unable to go on.
    routes.Get("/broken", [](const httplib::Request &, httplib::Response &, TWebContext &context) {
        context.archive.BeginSnapshot();
        context.archive.Exec(QStringLiteral("SELECT 1 / 0"));
    });
    // A download that fails half-way, after the handler returned.
    routes.Get("/stream", [](const httplib::Request &, httplib::Response &res, TWebContext &) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink &sink) {
            if (offset > 0)
                throw EAppError(QStringLiteral("The archive went away."));
            sink.write("first part\n", 11);
            return true;
        });
    });
    routes.Get("/static/test.css", [](const httplib::Request &, httplib::Response &res, TWebContext &context) {
        // Public: it sees an empty archive, never the real one.
        const QString tables = QString::number(context.archive.Tables().size());
        res.set_header("Cache-Control", "max-age=60");
        res.set_content(("/* tables " + tables + " */").toStdString(), "text/css");
    });
}

// A server on its own thread for the test's lifetime.
class RunningServer
{
public:
    explicit RunningServer(const TWebServerOptions &options) : m_server(options), m_thread([this] { m_server.Run(); }) {}
    ~RunningServer()
    {
        m_server.Stop();
        m_thread.join();
    }
    int port() const { return m_server.Port(); }
    httplib::Client client() const
    {
        httplib::Client c("127.0.0.1", m_server.Port());
        c.set_read_timeout(30, 0);
        return c;
    }

private:
    TWebServer m_server;
    std::thread m_thread;
};

// A plain TCP connection, for requests httplib's client will not send
// half-way.
class RawConnection
{
public:
    explicit RawConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_fd); }
    int localPort() const
    {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &size);
        return ntohs(address.sin_port);
    }
    bool connected() const { return m_connected; }
    void send(const QByteArray &bytes) { QVERIFY(::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size()); }
    // What arrives until `until` is in it, the peer closes, or 30 s pass.
    QByteArray receive(const QByteArray &until)
    {
        QByteArray got;
        QDeadlineTimer deadline(30000);
        while (!got.contains(until) && !deadline.hasExpired()) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

// Whether the server's end of a connection (its port, the client's port)
// has read everything sent to it: its receive queue in the kernel's table
// is empty.
bool ServerReadAll(int serverPort, int clientPort)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = QByteArray::number(serverPort, 16).toUpper().rightJustified(4, '0');
    const QByteArray remote = QByteArray::number(clientPort, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields.at(1).endsWith(":" + local) && fields.at(2).endsWith(":" + remote))
            return fields.at(4).split(':').value(1).toInt(nullptr, 16) == 0;
    }
    return false;
}

bool Refuses(int port)
{
    return !RawConnection(port).connected();
}

} // namespace

class TestWebServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<PgServer> m_pg;
    TArchiveSettings m_server;
    TArchiveSettings m_local;

    TWebServerOptions options(const TArchiveSettings &archive) const
    {
        TWebServerOptions o;
        o.archive = archive;
        o.port = 0;
        o.routes = TestRoutes;
        return o;
    }

    // Before each test on the server: no sessions, no failed sign-ins
    // (the tables exist once a server has opened the archive).
    void clearServerTables()
    {
        QVERIFY(!m_pg->psql(QStringLiteral("DELETE FROM web_sessions; DELETE FROM web_signin_attempts;"),
                            m_server.database)
                     .isNull());
    }

    httplib::Result signIn(httplib::Client &client, const std::string &user, const std::string &password,
                           const std::string &next = {})
    {
        httplib::Params form{{"user", user}, {"password", password}};
        if (!next.empty())
            form.emplace("next", next);
        return client.Post("/signin", form);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_local.backend = ArchiveBackend::Sqlite;
        m_local.sqliteFile = m_dir.filePath(QStringLiteral("archive.sqlite"));
        TArchive{m_local};

        m_pg = std::make_unique<PgServer>();
        QVERIFY2(m_pg->ok(), qPrintable(m_pg->error()));
        QVERIFY(m_pg->createDatabase(QStringLiteral("web")));
        // The owner makes the tables (over the socket, which trusts the
        // test); the web server's own login may then touch only its two.
        TArchive{ServerArchiveSettings(*m_pg, QStringLiteral("web"), m_dir.filePath(QStringLiteral("owner.sqlite")))};
        QString failed = RunPsql(*m_pg, m_pg->superuser(), QStringLiteral("web"), QString::fromLatin1(kWebLoginGrants));
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QVERIFY(!m_pg->psql(QStringLiteral("CREATE ROLE anna LOGIN PASSWORD '%1';"
                                           "CREATE ROLE bob LOGIN PASSWORD 'bob pass';")
                                .arg(QString::fromStdString(kAnnaPassword).replace(QLatin1Char('\''),
                                                                                   QStringLiteral("''"))))
                     .isNull());
        // Over TCP the test server wants passwords (the socket trusts
        // anyone, which would prove nothing about one): the server's own
        // login finds its password in a password file, as in an office.
        const QString pgpass = m_dir.filePath(QStringLiteral("pgpass"));
        WriteBytes(pgpass, "127.0.0.1:" + QByteArray::number(m_pg->port()) + ":*:fusionsplicer_web:web pass\n");
        QFile::setPermissions(pgpass, QFile::ReadOwner | QFile::WriteOwner);
        qputenv("PGPASSFILE", QFile::encodeName(pgpass));
        m_server = ServerArchiveSettings(*m_pg, QStringLiteral("web"), m_dir.filePath(QStringLiteral("queue.sqlite")));
        m_server.host = QStringLiteral("127.0.0.1");
        m_server.user = QStringLiteral("fusionsplicer_web");
    }

    void cleanupTestCase() { m_pg.reset(); }

    // ---- the SQLite archive ----------------------------------------------

    // Pages without sign-in, read-only; every form refused; no sign-in.
    void localArchiveReadOnly()
    {
        RunningServer server(options(m_local));
        httplib::Client client = server.client();
        const auto page = client.Get("/echo?text=closure%20C1");
        QCOMPARE(Status(page), 200);
        QVERIFY2(Body(page).contains("<p id=\"text\">closure C1</p><p id=\"who\">sqlite</p><p id=\"mode\">read-only"),
                 Body(page));
        QVERIFY(!Body(page).contains("name=\"csrf\""));
        const auto posted = client.Post("/echo", httplib::Params{{"text", "x"}});
        QCOMPARE(Status(posted), 403);
        QVERIFY2(Body(posted).contains("read-only"), Body(posted));
        QCOMPARE(Status(signIn(client, "anna", kAnnaPassword)), 403);
        const auto form = client.Get("/signin");
        QCOMPARE(Status(form), 303);
        QCOMPARE(Header(form, "Location"), QByteArray("/"));
    }

    // ---- errors, bounds and headers (either back end; SQLite here) --------

    void errorPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("hidden");
        QTest::newRow("app error, escaped") << "/fail" << 500 << QByteArray("Closure &lt;b&gt;C1&lt;/b&gt; has no tray 9.")
                                            << QByteArray("<b>C1");
        QTest::newRow("not found") << "/missing" << 404 << QByteArray("There is no job &quot;J&lt;1&gt;&quot;.")
                                   << QByteArray("J<1>");
        QTest::newRow("no such route") << "/nowhere" << 404 << QByteArray("no such page") << QByteArray();
        QTest::newRow("other exception, no internals")
            << "/crash" << 500 << QByteArray("could not answer") << QByteArray("deadbeef");
        QTest::newRow("script in a query, as text") << "/echo?text=%3Cscript%3Ealert(1)%3C%2Fscript%3E" << 200
                                                    << QByteArray("&lt;script&gt;alert(1)&lt;/script&gt;")
                                                    << QByteArray("<script>alert");
    }
    void errorPages()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, hidden);
        RunningServer server(options(m_local));
        httplib::Client client = server.client();
        const auto r = client.Get(path.toStdString());
        QCOMPARE(Status(r), status);
        QVERIFY2(Body(r).contains(shown), Body(r));
        if (!hidden.isEmpty())
            QVERIFY2(!Body(r).contains(hidden), Body(r));
        QVERIFY(Header(r, "Content-Type").startsWith("text/html"));
    }

    // Every answer, a page, an error or a refusal by httplib itself,
    // carries the security headers.
    void securityHeaders()
    {
        RunningServer server(options(m_local));
        httplib::Client client = server.client();
        const std::string big(100 * 1024, 'x');
        const std::vector<std::pair<const char *, httplib::Result>> answers = [&] {
            std::vector<std::pair<const char *, httplib::Result>> a;
            a.emplace_back("page", client.Get("/echo"));
            a.emplace_back("error", client.Get("/fail"));
            a.emplace_back("no route", client.Get("/nowhere"));
            a.emplace_back("too large", client.Post("/echo", big, "application/x-www-form-urlencoded"));
            a.emplace_back("public", client.Get("/static/test.css"));
            return a;
        }();
        for (const auto &[what, r] : answers) {
            QVERIFY2(r, what);
            QCOMPARE(Header(r, "Content-Security-Policy"),
                     QByteArray("default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                "frame-ancestors 'none'; form-action 'self'; base-uri 'none'"));
            QCOMPARE(Header(r, "X-Content-Type-Options"), QByteArray("nosniff"));
            QCOMPARE(Header(r, "Referrer-Policy"), QByteArray("same-origin"));
            QCOMPARE(Header(r, "X-Frame-Options"), QByteArray("DENY"));
            QCOMPARE(r->get_header_value_count("Cache-Control"), size_t(1));
            QCOMPARE(Header(r, "Cache-Control"),
                     QByteArray(QByteArrayView(what) == "public" ? "max-age=60" : "no-store"));
        }
        // The public route saw an empty archive.
        QCOMPARE(Body(answers.back().second), QByteArray("/* tables 0 */"));
    }

    void requestBounds_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<int>>("statuses");
        const QByteArray form(70 * 1024, 'a');
        QTest::newRow("body past the bound")
            << "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                   + QByteArray::number(form.size()) + "\r\nConnection: close\r\n\r\n" + form
            << QList<int>{413};
        QTest::newRow("headers past the bound")
            << "GET /echo HTTP/1.1\r\nHost: t\r\n" + QByteArray("X-Filler: ") + QByteArray(6000, 'h') + "\r\nX-More: "
                   + QByteArray(6000, 'h') + "\r\nX-Most: " + QByteArray(6000, 'h') + "\r\nConnection: close\r\n\r\n"
            << QList<int>{431};
        QTest::newRow("one header line past the bound")
            << "GET /echo HTTP/1.1\r\nHost: t\r\nX-Filler: " + QByteArray(20000, 'h') + "\r\nConnection: close\r\n\r\n"
            << QList<int>{400, 431};
        QTest::newRow("target past the bound")
            << "GET /echo?text=" + QByteArray(9000, 't') + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n"
            << QList<int>{414};
    }
    void requestBounds()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<int>, statuses);
        RunningServer server(options(m_local));
        httplib::Client client = server.client();
        RawConnection connection(server.port());
        QVERIFY(connection.connected());
        connection.send(request);
        const QByteArray answer = connection.receive("\r\n\r\n");
        const int status = answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : -1;
        QVERIFY2(statuses.contains(status), answer.left(200));
        // It still serves.
        QCOMPARE(Status(client.Get("/echo")), 200);
    }

    // ---- sign-in and sessions on a server --------------------------------

    // A right password gives a session whose requests the database answers
    // as that login role; a wrong one, or an unknown user, the same words
    // and nothing else; the password is kept only sealed.
    void signIn()
    {
        RunningServer server(options(m_server));
        clearServerTables();
        httplib::Client client = server.client();

        for (const auto &[user, password] : std::vector<std::pair<std::string, std::string>>{
                 {"anna", "wrong pass 1"}, {"nobody-here", kAnnaPassword}, {std::string(70, 'a'), "wrong pass 2"}}) {
            const auto r = signIn(client, user, password);
            QCOMPARE(Status(r), 401);
            QVERIFY2(Body(r).contains(HtmlText(kSignInWrong).toUtf8()), Body(r));
            QVERIFY(!Body(r).contains(QByteArray::fromStdString(password)));
            QVERIFY(SessionCookie(r).isEmpty());
        }

        const auto r = signIn(client, "anna", kAnnaPassword, "/echo?text=hi");
        QCOMPARE(Status(r), 303);
        QCOMPARE(Header(r, "Location"), QByteArray("/echo?text=hi"));
        const QByteArray cookie = SessionCookie(r);
        QCOMPARE(cookie.size(), 43); // 256 bits, base64url
        const QList<QByteArray> attributes = Header(r, "Set-Cookie").split(';');
        for (const QByteArray attribute : {QByteArray("Path=/"), QByteArray("HttpOnly"), QByteArray("SameSite=Strict")})
            QVERIFY2(attributes.contains(" " + attribute), Header(r, "Set-Cookie"));
        QVERIFY(!attributes.contains(" Secure")); // plain HTTP here

        const auto page = client.Get("/echo", WithCookie(cookie));
        QCOMPARE(Status(page), 200);
        QVERIFY2(Body(page).contains("<p id=\"who\">anna</p><p id=\"mode\">writable"), Body(page));
        QVERIFY(Body(page).contains("class=\"user\">anna<"));
        // The database's grants decide: what anna's role may not read is
        // refused as such.
        const auto denied = client.Get("/events", WithCookie(cookie));
        QCOMPARE(Status(denied), 403);
        QVERIFY2(Body(denied).contains("job_events"), Body(denied));

        // The row: keyed by the cookie's digest, the password sealed.
        const QString row = m_pg->psql(QStringLiteral("SELECT encode(id, 'hex') || ' ' || user_name || ' ' || "
                                                      "encode(sealed_password, 'escape') FROM web_sessions"),
                                       m_server.database);
        QVERIFY2(row.startsWith(QString::fromLatin1(WebCrypto::Sha256(cookie).toHex()) + QStringLiteral(" anna ")),
                 qPrintable(row));
        QVERIFY(!row.contains(QString::fromStdString(kAnnaPassword)));
        QVERIFY(!row.contains(QString::fromLatin1(cookie)));

        // Sign-out ends it, here and in the database.
        const auto out = client.Post("/signout", WithCookie(cookie), httplib::Params{{"csrf", CsrfOf(Body(page))}});
        QCOMPARE(Status(out), 303);
        QVERIFY(Header(out, "Set-Cookie").contains("Max-Age=0"));
        QCOMPARE(Status(client.Get("/echo", WithCookie(cookie))), 401);
        QCOMPARE(m_pg->psql(QStringLiteral("SELECT COUNT(*) FROM web_sessions"), m_server.database).trimmed(),
                 QStringLiteral("0"));
    }

    // Without a live session: a browser is sent to the sign-in form (and
    // back after it), a script gets 401; public files are served.
    void withoutSession()
    {
        RunningServer server(options(m_server));
        httplib::Client client = server.client();
        const auto browser = client.Get("/echo?text=a b", {{"Accept", "text/html,application/xhtml+xml"}});
        QCOMPARE(Status(browser), 303);
        // Sent as /signin?next=%2Fecho%3Ftext%3Da%2520b; httplib's client
        // decodes header values once.
        QCOMPARE(Header(browser, "Location"), QByteArray("/signin?next=/echo?text=a%20b"));
        QCOMPARE(Status(client.Get("/echo")), 401);
        QCOMPARE(Status(client.Get("/echo?part=main", {{"Accept", "text/html"}})), 401);
        QCOMPARE(Status(client.Get("/echo", WithCookie(WebCrypto::NewCookie()))), 401);
        QCOMPARE(Status(client.Post("/echo", httplib::Params{{"text", "x"}})), 401);
        QCOMPARE(Status(client.Get("/static/test.css")), 200);

        const auto form = client.Get("/signin?next=%2F%2Fevil.example%2F");
        QCOMPARE(Status(form), 200);
        QVERIFY2(Body(form).contains("<form id=\"signin\""), Body(form));
        QVERIFY(Body(form).contains("name=\"user\"") && Body(form).contains("name=\"password\" type=\"password\""));
        QVERIFY2(Body(form).contains("name=\"next\" value=\"/\""), Body(form)); // never another site
    }

    // A form's POST needs the session's token; one from another site's page
    // is refused whatever it carries.
    void crossSiteToken()
    {
        RunningServer server(options(m_server));
        clearServerTables();
        httplib::Client client = server.client();
        const QByteArray cookie = SessionCookie(signIn(client, "anna", kAnnaPassword));
        QVERIFY(!cookie.isEmpty());
        const std::string token = CsrfOf(Body(client.Get("/echo", WithCookie(cookie))));
        QCOMPARE(token, WebCrypto::CsrfToken(cookie).toStdString());

        QCOMPARE(Status(client.Post("/echo", WithCookie(cookie), httplib::Params{{"text", "x"}})), 403);
        std::string wrong = token;
        wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
        QCOMPARE(Status(client.Post("/echo", WithCookie(cookie), httplib::Params{{"csrf", wrong}})), 403);
        const QByteArray other = SessionCookie(signIn(client, "bob", "bob pass"));
        QCOMPARE(Status(client.Post("/echo", WithCookie(other), httplib::Params{{"csrf", token}})), 403);
        httplib::Headers foreign = WithCookie(cookie);
        foreign.emplace("Origin", "http://evil.example");
        QCOMPARE(Status(client.Post("/echo", foreign, httplib::Params{{"csrf", token}})), 403);

        const auto ok = client.Post("/echo", WithCookie(cookie), httplib::Params{{"csrf", token}, {"text", "sent"}});
        QCOMPARE(Status(ok), 200);
        QVERIFY2(Body(ok).contains("<p id=\"text\">sent</p><p id=\"who\">anna</p>"), Body(ok));
    }

    // Two servers on one database: a session begun on one is good on the
    // other, and ended on either, ended on both.
    void sharedSessions()
    {
        RunningServer first(options(m_server));
        RunningServer second(options(m_server));
        clearServerTables();
        httplib::Client a = first.client(), b = second.client();
        QVERIFY(first.port() != second.port());
        const QByteArray cookie = SessionCookie(signIn(a, "anna", kAnnaPassword));
        const auto page = b.Get("/echo", WithCookie(cookie));
        QCOMPARE(Status(page), 200);
        QVERIFY(Body(page).contains("<p id=\"who\">anna</p>"));
        QCOMPARE(Status(b.Post("/signout", WithCookie(cookie), httplib::Params{{"csrf", CsrfOf(Body(page))}})), 303);
        QCOMPARE(Status(a.Get("/echo", WithCookie(cookie))), 401);
    }

    // A session unused past its idle time ends, and one older than its
    // lifetime ends however busy; the times are moved back in the database
    // instead of waited for. A tiny idle time from the settings ends a
    // session for real.
    void timeouts_data()
    {
        QTest::addColumn<QString>("aging");
        QTest::addColumn<int>("status");
        QTest::newRow("seen 29 min ago") << "seen_ms = seen_ms - 29 * 60000" << 200;
        QTest::newRow("seen 31 min ago") << "seen_ms = seen_ms - 31 * 60000" << 401;
        QTest::newRow("begun 11 h ago") << "created_ms = created_ms - 11 * 3600000" << 200;
        QTest::newRow("begun 13 h ago") << "created_ms = created_ms - 13 * 3600000" << 401;
    }
    void timeouts()
    {
        QFETCH(QString, aging);
        QFETCH(int, status);
        RunningServer server(options(m_server));
        clearServerTables();
        httplib::Client client = server.client();
        const QByteArray cookie = SessionCookie(signIn(client, "anna", kAnnaPassword));
        QVERIFY(!m_pg->psql(QStringLiteral("UPDATE web_sessions SET ") + aging, m_server.database).isNull());
        QCOMPARE(Status(client.Get("/echo", WithCookie(cookie))), status);
    }
    void idleFromSettings()
    {
        IsolatedHome home;
        home.writeIni("[Web]\nIdleMinutes=0.02\nListen=127.0.0.1:0\n");
        TWebServerOptions o = TWebServerOptions::Load(m_server);
        QCOMPARE(o.idleSeconds, qint64(1));
        o.routes = TestRoutes;
        RunningServer server(o);
        clearServerTables();
        httplib::Client client = server.client();
        const QByteArray cookie = SessionCookie(signIn(client, "anna", kAnnaPassword));
        QCOMPARE(Status(client.Get("/echo", WithCookie(cookie))), 200);
        // Waited for in the database, which a request would not leave idle.
        QTRY_COMPARE_WITH_TIMEOUT(m_pg->psql(QStringLiteral("SELECT (extract(epoch from clock_timestamp()) * 1000)"
                                                            "::bigint - seen_ms > 1100 FROM web_sessions"),
                                             m_server.database)
                                      .trimmed(),
                                  QStringLiteral("t"), 10000);
        QCOMPARE(Status(client.Get("/echo", WithCookie(cookie))), 401);
    }

    void listenAddresses_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("IPv4") << "127.0.0.1:8080" << "127.0.0.1" << 8080 << "http://127.0.0.1:8080";
        QTest::newRow("IPv6") << " [::1]:8081 " << "::1" << 8081 << "http://[::1]:8081";
        QTest::newRow("name") << "localhost:9000" << "localhost" << 9000 << "http://localhost:9000";
    }
    void listenAddresses()
    {
        QFETCH(QString, listen);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, url);
        TWebServerOptions o;
        o.SetListen(listen, QStringLiteral("--listen"));
        QCOMPARE(o.host, host);
        QCOMPARE(o.port, port);
        QCOMPARE(o.Url(), url);
        for (const QString &wrong : {QStringLiteral("8080"), QStringLiteral(":8080"), QStringLiteral("[::1]"),
                                     QStringLiteral("host:port")})
            QVERIFY_THROWS_EXCEPTION(EAppError, o.SetListen(wrong, QStringLiteral("--listen")));
    }

    void settingsRefused_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("named");
        QTest::newRow("no port") << QByteArray("[Web]\nListen=127.0.0.1\n") << "127.0.0.1";
        QTest::newRow("port out of range") << QByteArray("[Web]\nListen=127.0.0.1:70000\n") << "127.0.0.1:70000";
        QTest::newRow("idle not a number") << QByteArray("[Web]\nIdleMinutes=soon\n") << "IdleMinutes=soon";
        QTest::newRow("idle zero") << QByteArray("[Web]\nIdleMinutes=0\n") << "IdleMinutes=0";
    }
    void settingsRefused()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, named);
        IsolatedHome home;
        home.writeIni(ini);
        try {
            TWebServerOptions::Load(m_local);
            QFAIL("taken");
        } catch (const EAppError &error) {
            QVERIFY2(error.message().contains(named) && error.message().contains(QLatin1String("Standard.ini")),
                     qPrintable(error.message()));
        }
    }

    // Ten failures for an address, or for a user name from anywhere, and
    // the next sign-in is refused without trying the password.
    void signInLimit()
    {
        RunningServer server(options(m_server));
        clearServerTables();
        httplib::Client client = server.client();
        for (int i = 0; i < 10; ++i)
            QCOMPARE(Status(signIn(client, "anna", "guess " + std::to_string(i))), 401);
        const auto refused = signIn(client, "bob", "bob pass");
        QCOMPARE(Status(refused), 429);
        QVERIFY2(Body(refused).contains("Too many failed sign-ins"), Body(refused));
        QVERIFY(SessionCookie(refused).isEmpty());

        // Failures that lie outside the window count no more; others for
        // the user name, from other addresses, do.
        QVERIFY(!m_pg->psql(QStringLiteral("UPDATE web_signin_attempts SET at_ms = at_ms - 16 * 60000"),
                            m_server.database)
                     .isNull());
        QCOMPARE(Status(signIn(client, "bob", "bob pass")), 303);
        QVERIFY(!m_pg->psql(QStringLiteral("INSERT INTO web_signin_attempts (at_ms, address, user_name) "
                                           "SELECT (extract(epoch from now()) * 1000)::bigint, '192.0.2.' || n, 'bob' "
                                           "FROM generate_series(1, 10) n"),
                            m_server.database)
                     .isNull());
        QCOMPARE(Status(signIn(client, "bob", "bob pass")), 429);
        QCOMPARE(Status(signIn(client, "anna", kAnnaPassword)), 303);
    }

    // A session whose password no longer opens its login (changed since)
    // ends: the browser is sent to sign in again.
    void passwordChanged()
    {
        RunningServer server(options(m_server));
        clearServerTables();
        httplib::Client client = server.client();
        const QByteArray cookie = SessionCookie(signIn(client, "bob", "bob pass"));
        QVERIFY(!cookie.isEmpty());
        // The sign-in's own connection is kept by the worker that made it;
        // a fresh server has none.
        RunningServer other(options(m_server));
        QVERIFY(!m_pg->psql(QStringLiteral("ALTER ROLE bob PASSWORD 'new pass'")).isNull());
        const auto cleanup = qScopeGuard([&] { m_pg->psql(QStringLiteral("ALTER ROLE bob PASSWORD 'bob pass'")); });
        QCOMPARE(Status(other.client().Get("/echo", WithCookie(cookie))), 401);
        QCOMPARE(m_pg->psql(QStringLiteral("SELECT COUNT(*) FROM web_sessions"), m_server.database).trimmed(),
                 QStringLiteral("0"));
    }

    // A request that failed inside a transaction, or a download that
    // failed half-way, leaves the server and the session's connection
    // serving (the next request on the same connection runs on the same
    // worker thread, with the same database connection).
    void failuresLeaveConnectionsUsable()
    {
        RunningServer server(options(m_server));
        clearServerTables();
        httplib::Client client = server.client();
        client.set_keep_alive(true);
        const QByteArray cookie = SessionCookie(signIn(client, "anna", kAnnaPassword));
        QCOMPARE(Status(client.Get("/broken", WithCookie(cookie))), 500);
        const auto after = client.Get("/echo", WithCookie(cookie));
        QCOMPARE(Status(after), 200);
        QVERIFY(Body(after).contains("<p id=\"who\">anna</p>"));
        const auto cut = client.Get("/stream", WithCookie(cookie));
        QVERIFY2(!cut, "a download cut short must not look whole");
        QCOMPARE(Status(server.client().Get("/echo", WithCookie(cookie))), 200);
    }

    // HTTPS by the server itself: the cookie is Secure, and a form posted
    // from the server's own https page is taken.
    void tls()
    {
        const QString cert = m_dir.filePath(QStringLiteral("web.crt")), key = m_dir.filePath(QStringLiteral("web.key"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        QVERIFY2(openssl.waitForFinished(30000) && openssl.exitCode() == 0, openssl.readAllStandardError());
        TWebServerOptions o = options(m_server);
        o.tlsCert = cert;
        o.tlsKey = key;
        RunningServer server(o);
        clearServerTables();
        httplib::SSLClient client("127.0.0.1", server.port());
        client.enable_server_certificate_verification(false);
        const auto r = client.Post("/signin", httplib::Params{{"user", "anna"}, {"password", kAnnaPassword}});
        QCOMPARE(Status(r), 303);
        QVERIFY2(Header(r, "Set-Cookie").split(';').contains(" Secure"), Header(r, "Set-Cookie"));
        const QByteArray cookie = SessionCookie(r);
        const std::string token = CsrfOf(Body(client.Get("/echo", WithCookie(cookie))));
        httplib::Headers sameSite = WithCookie(cookie);
        sameSite.emplace("Origin", "https://127.0.0.1:" + std::to_string(server.port()));
        QCOMPARE(Status(client.Post("/echo", sameSite, httplib::Params{{"csrf", token}})), 200);
        // Plain HTTP on the same port gets no answer that a browser takes.
        QVERIFY(Status(server.client().Get("/echo")) != 200);
    }

    // Behind a trusted proxy (nginx ending TLS): the client's address is
    // the one the proxy forwards, and the cookie is Secure; from anyone
    // else those headers are ignored.
    void behindProxy_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::newRow("trusted proxy") << true;
        QTest::newRow("anyone else") << false;
    }
    void behindProxy()
    {
        QFETCH(bool, trusted);
        TWebServerOptions o = options(m_server);
        if (trusted)
            o.trustedProxies = {QStringLiteral("127.0.0.1")};
        RunningServer server(o);
        clearServerTables();
        httplib::Client client = server.client();
        const httplib::Headers forwarded{{"X-Forwarded-For", "198.51.100.7, 203.0.113.5"},
                                         {"X-Forwarded-Proto", "https"}};
        QCOMPARE(Status(client.Post("/signin", forwarded,
                                    httplib::Params{{"user", "anna"}, {"password", "wrong pass"}})),
                 401);
        QCOMPARE(m_pg->psql(QStringLiteral("SELECT address FROM web_signin_attempts"), m_server.database).trimmed(),
                 trusted ? QStringLiteral("203.0.113.5") : QStringLiteral("127.0.0.1"));
        const auto r = client.Post("/signin", forwarded, httplib::Params{{"user", "anna"}, {"password", kAnnaPassword}});
        QCOMPARE(Status(r), 303);
        QCOMPARE(Header(r, "Set-Cookie").split(';').contains(" Secure"), trusted);
        // The browser's origin is https; this server hears http.
        httplib::Headers page = WithCookie(SessionCookie(r));
        const std::string token = CsrfOf(Body(client.Get("/echo", page)));
        page.emplace("Origin", "https://127.0.0.1:" + std::to_string(server.port()));
        QCOMPARE(Status(client.Post("/echo", page, httplib::Params{{"csrf", token}})), 200);
    }

    // ---- the command line ------------------------------------------------

    // serve on the SQLite archive: a non-loopback address refused; on the
    // loopback it serves, and SIGTERM stops it after it answered the
    // request under way.
    void serveStopsOnSigterm()
    {
        IsolatedHome home;
        home.writeIni("[Archive]\nBackend=sqlite\nSqliteFile=" + QFile::encodeName(m_local.sqliteFile) + "\n");
        const CliResult wide = RunCli({QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")});
        QCOMPARE(wide.status, 1);
        QVERIFY2(wide.err.contains("Cannot listen on 0.0.0.0") && wide.err.contains("127.0.0.1"), wide.err);

        QProcess process;
        StartCli(process, {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
        QVERIFY(process.waitForStarted(10000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains('\n'), 20000);
        const QRegularExpressionMatch started =
            QRegularExpression(QStringLiteral("^Serving the archive file .* on http://127.0.0.1:(\\d+)\n$"))
                .match(QString::fromUtf8(out));
        QVERIFY2(started.hasMatch(), out);
        const int port = started.captured(1).toInt();

        // A request that comes slowly: half of it, read by the server (so
        // under way), then the stop, then the rest.
        RawConnection connection(port);
        QVERIFY(connection.connected());
        connection.send("GET /nowhere HTTP/1.1\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(ServerReadAll(port, connection.localPort()), 10000);
        process.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(Refuses(port), 10000);
        QVERIFY2(process.state() == QProcess::Running,
                 "status " + QByteArray::number(process.exitCode()) + ": " + process.readAllStandardError());
        connection.send("Host: t\r\nConnection: close\r\n\r\n");
        QVERIFY(connection.receive("</html>").startsWith("HTTP/1.1 404"));
        const CliResult stopped = FinishCli(process);
        QCOMPARE(stopped.status, 0);
        QVERIFY2(stopped.err.contains("Stopped serving"), stopped.err);
    }
};

QTEST_MAIN(TestWebServer)
#include "tst_webserver.moc"

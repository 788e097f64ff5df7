#pragma once
// The web view's HTTP server: the routes of every part of the web view,
// served from the configured archive. On a PostgreSQL archive a user signs
// in with a login role of the database and the server works as that role;
// on the SQLite archive it listens on this machine only, without sign-in,
// and changes nothing.
//
// Every answer carries the security headers; every route but the public
// ones (the style sheet and script, the sign-in form) needs a session; a
// form's POST needs the session's cross-site token; requests are bounded in
// size and time. Sessions live in the archive, so several servers on one
// database share them.
//
// Handlers run on the server's worker threads, each with its own database
// connections. A download written while it is made (a content provider)
// runs on the same thread after its handler returned: it may keep using
// context.archive (the connection outlives the request), but not the
// context itself, which is gone by then.
#include "ArchiveSettings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TWebRoutes;

struct TWebServerOptions
{
    TArchiveSettings archive;
    QString host = QStringLiteral("127.0.0.1");
    int port = 8080; // 0: a free port, for tests
    // Both or neither: HTTPS with this certificate (PEM) and its key.
    QString tlsCert;
    QString tlsKey;
    // A session not used for this long ends; a session ends after
    // lifetimeSeconds whatever its use.
    qint64 idleSeconds = 30 * 60;
    qint64 lifetimeSeconds = 12 * 60 * 60;
    // Failed sign-ins within attemptWindowSeconds, per address and per user
    // name, past which a sign-in is refused without trying the password.
    int attemptLimit = 10;
    qint64 attemptWindowSeconds = 15 * 60;
    // Addresses of reverse proxies (nginx) in front of this server: from
    // them, X-Forwarded-For names the client (for the limit on failed
    // sign-ins) and X-Forwarded-Proto "https" marks the cookie Secure.
    QStringList trustedProxies;
    // The largest request body (a form) taken, in bytes.
    size_t maxBodyBytes = 64 * 1024;
    // How long the server waits on a client's reading or writing, seconds.
    int ioTimeoutSeconds = 10;

    // The routes served besides sign-in and sign-out; empty: every part of
    // the web view (AddWebPageRoutes and the others). Tests serve their own.
    std::function<void(TWebRoutes &)> routes;

    // The "Web" section of Standard.ini over the defaults: Listen
    // (ADDR:PORT), IdleMinutes, TrustedProxies (addresses, comma separated). Throws EAppError naming a value that cannot
    // be used.
    static TWebServerOptions Load(const TArchiveSettings &archive);
    // "ADDR:PORT" ("[::1]:8080" for IPv6) into host and port; throws
    // EAppError naming the value and where it came from.
    void SetListen(const QString &value, const QString &where);
    QString Url() const;
};

class TWebServer
{
public:
    // Checks the options (a SQLite archive listens on the loopback only; the
    // TLS files are read), opens the archive once as the settings' user (so
    // that its schema is the program's) and binds the address. Throws
    // EAppError naming what is at fault.
    explicit TWebServer(const TWebServerOptions &options);
    ~TWebServer();
    TWebServer(const TWebServer &) = delete;
    TWebServer &operator=(const TWebServer &) = delete;

    // The port bound (the one asked for, or the free one chosen).
    int Port() const;
    // "http://127.0.0.1:8080" (https with TLS).
    QString Url() const;
    // Serves until Stop, then returns once the requests under way are done.
    void Run();
    // From any thread: takes no new connections and makes Run return.
    void Stop();

private:
    struct TImpl;
    std::unique_ptr<TImpl> m;
};

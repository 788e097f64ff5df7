#pragma once
// Sign-in sessions of the web view, kept in the archive (web_sessions) so
// that every server on the database knows them.
//
// The browser holds the cookie: 256 random bits. The database holds, keyed
// by the cookie's SHA-256, the user name and the password sealed with
// AES-256-GCM under a key derived from the cookie: the server needs the
// password to work as that login role for each request, yet neither the
// database alone nor the cookie alone gives it away. The cross-site token
// of the session's forms is derived from the cookie too, so nothing more is
// stored for it.
#include "ArchiveConnection.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace WebCrypto {
// 32 random bytes from OpenSSL, base64url without padding (43 characters).
QByteArray NewCookie();
QByteArray Sha256(const QByteArray &bytes);
QByteArray HmacSha256(const QByteArray &key, const QByteArray &message);
// Compares in a time that does not depend on where they differ.
bool SameToken(const QByteArray &a, const QByteArray &b);
// The session's token against cross-site requests, as its forms carry it.
QByteArray CsrfToken(const QByteArray &cookie);
// The password sealed for the cookie (nonce, cipher text, tag), bound to
// the user name; Open throws EAppError when the cookie, user or bytes do not
// match what was sealed.
QByteArray SealPassword(const QByteArray &cookie, const QString &user, const QString &password);
QString OpenPassword(const QByteArray &cookie, const QString &user, const QByteArray &sealed);
} // namespace WebCrypto

struct TWebSession
{
    QByteArray cookie;
    QString user;
    QByteArray sealedPassword;
    // SHA-256 of the cookie: the row's key, and the key of the session's
    // connections on each worker thread.
    QByteArray id;
    QByteArray csrfToken;
};

class TWebSessions
{
public:
    TWebSessions(qint64 idleMs, qint64 lifetimeMs) : m_idleMs(idleMs), m_lifetimeMs(lifetimeMs) {}

    // A new session for a user whose password the server just proved; its
    // cookie goes to the browser. Ended sessions are cleared out on the way.
    TWebSession Begin(TArchiveConnection &service, const QString &user, const QString &password) const;
    // The live session of the cookie, now seen again; none when there is no
    // such session or it outlived its idle time or lifetime.
    std::optional<TWebSession> Find(TArchiveConnection &service, const QByteArray &cookie) const;
    void End(TArchiveConnection &service, const QByteArray &cookie) const;

private:
    qint64 m_idleMs;
    qint64 m_lifetimeMs;
};

// Failed sign-ins, counted per address and per user name in the archive
// (web_signin_attempts) so that servers sharing the database count them
// together.
class TWebSignInAttempts
{
public:
    TWebSignInAttempts(int limit, qint64 windowMs) : m_limit(limit), m_windowMs(windowMs) {}
    // Whether the address or the user name failed `limit` times within the
    // window: then the password is not even tried.
    bool Exceeded(TArchiveConnection &service, const QString &address, const QString &user) const;
    void Failed(TArchiveConnection &service, const QString &address, const QString &user) const;

private:
    int m_limit;
    qint64 m_windowMs;
};

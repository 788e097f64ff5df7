/*
 * Keeps a browser's sign-in as one database row that is of use only together with a random cookie,
 * and counts failed sign-ins. Begin makes the cookie, seals the password under a key derived from
 * it and inserts the row under the cookie's hash. Find and End hash the cookie they are given to
 * reach that row again. The cookie itself is never written to the table. What Find returns is
 * still sealed: OpenPassword needs the same cookie and user name to open it.
 */
#include "WebSessions.h"

#include "AppError.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int kCookieBytes = 32;
// The nonce length GCM takes by default, so neither the sealing nor the opening code sets one on
// the context.
constexpr int kNonceBytes = 12;
// A full-length GCM tag. Sealed bytes are nonce, cipher text and tag: a password of 8 bytes
// becomes 12 + 8 + 16 = 36.
constexpr int kTagBytes = 16;

QByteArray Base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Throws rather than return the zero-filled buffer: the result becomes a cookie or a nonce, and a
// predictable one would undo the sealing.
QByteArray RandomBytes(int count)
{
    QByteArray bytes(count, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw EAppError(QStringLiteral("The system's random number source failed."));
    return bytes;
}

// The cookie's keys for each purpose, apart, so that one never stands in
// for another.
QByteArray PasswordKey(const QByteArray &cookie)
{
    // HMAC-SHA256 gives 32 bytes, just what AES-256 takes as its key. With another label here,
    // passwords already stored would no longer open.
    return WebCrypto::HmacSha256(cookie, QByteArrayLiteral("password"));
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char *Bytes(const QByteArray &bytes)
{
    return reinterpret_cast<const unsigned char *>(bytes.constData());
}

qint64 NowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

namespace WebCrypto {

QByteArray NewCookie()
{
    return Base64Url(RandomBytes(kCookieBytes));
}

QByteArray Sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray HmacSha256(const QByteArray &key, const QByteArray &message)
{
    // SHA-256's output is always 32 bytes, so the buffer fits and `size` need not be looked at.
    QByteArray mac(32, '\0');
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), Bytes(message), size_t(message.size()),
              reinterpret_cast<unsigned char *>(mac.data()), &size))
        throw EAppError(QStringLiteral("HMAC-SHA256 failed in OpenSSL."));
    return mac;
}

// Two empty tokens do not match, so a missing token cannot pass for a session that has none. The
// sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both sides.
bool SameToken(const QByteArray &a, const QByteArray &b)
{
    // The length of a token is no secret; its bytes are.
    return a.size() == b.size() && !a.isEmpty() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray CsrfToken(const QByteArray &cookie)
{
    return Base64Url(HmacSha256(cookie, QByteArrayLiteral("csrf")));
}

QByteArray SealPassword(const QByteArray &cookie, const QString &user, const QString &password)
{
    // The nonce is drawn anew on each call: GCM breaks down when a nonce is used twice under one
    // key.
    const QByteArray key = PasswordKey(cookie), nonce = RandomBytes(kNonceBytes), aad = user.toUtf8();
    const QByteArray plain = password.toUtf8();
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray sealed = nonce + QByteArray(plain.size() + kTagBytes, '\0');
    auto *out = reinterpret_cast<unsigned char *>(sealed.data()) + kNonceBytes;
    int length = 0, total = 0;
    // The order is GCM's own: key and nonce, then the user name as data that is authenticated but
    // not encrypted (null output), then the password. The && chain stops at the first step that
    // fails.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) == 1
              && EVP_EncryptUpdate(ctx.get(), nullptr, &length, Bytes(aad), int(aad.size())) == 1
              && EVP_EncryptUpdate(ctx.get(), out, &length, Bytes(plain), int(plain.size())) == 1;
    // The user name's call set `length` too, but the password's call has overwritten it, so the
    // total counts cipher text only.
    total = length;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), out + total, &length) == 1;
    total += length;
    // The tag exists only once EncryptFinal has run; it goes right behind the cipher text.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + total) == 1;
    if (!ok)
        throw EAppError(QStringLiteral("AES-256-GCM failed in OpenSSL."));
    return sealed;
}

QString OpenPassword(const QByteArray &cookie, const QString &user, const QByteArray &sealed)
{
    // Below 12 + 16 = 28 bytes the nonce and the tag would overlap. Exactly 28 is a sealed empty
    // password.
    if (sealed.size() < kNonceBytes + kTagBytes)
        throw EAppError(QStringLiteral("The session's sealed password is cut short."));
    const QByteArray key = PasswordKey(cookie), aad = user.toUtf8();
    const QByteArray nonce = sealed.left(kNonceBytes);
    // The part between nonce and tag: of 36 sealed bytes, the 8 from offset 12.
    const QByteArray cipher = sealed.mid(kNonceBytes, sealed.size() - kNonceBytes - kTagBytes);
    QByteArray tag = sealed.right(kTagBytes);
    QByteArray plain(cipher.size() + 16, '\0');
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0, total = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, Bytes(key), Bytes(nonce)) == 1
              && EVP_DecryptUpdate(ctx.get(), nullptr, &length, Bytes(aad), int(aad.size())) == 1
              && EVP_DecryptUpdate(ctx.get(), out, &length, Bytes(cipher), int(cipher.size())) == 1;
    total = length;
    // The tag must be set before DecryptFinal, which checks it. Until that call succeeds, `plain`
    // holds unproved bytes, so nothing is made of them before the test of `ok`.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) == 1
         && EVP_DecryptFinal_ex(ctx.get(), out + total, &length) == 1;
    if (!ok)
        throw EAppError(QStringLiteral("The session's sealed password does not open with its cookie."));
    total += length;
    const QString password = QString::fromUtf8(plain.constData(), total);
    // Unlike a plain memset before the buffer is freed, this wipe is not optimised away.
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return password;
}

} // namespace WebCrypto

TWebSession TWebSessions::Begin(TArchiveConnection &service, const QString &user, const QString &password) const
{
    TWebSession session;
    session.cookie = WebCrypto::NewCookie();
    session.user = user;
    session.sealedPassword = WebCrypto::SealPassword(session.cookie, user, password);
    session.id = WebCrypto::Sha256(session.cookie);
    session.csrfToken = WebCrypto::CsrfToken(session.cookie);
    const qint64 now = NowMs();
    // Sweeps out the ended sessions of every user, not just this one's. With an idle time of
    // 1,800,000 ms and now at 10,000,000, rows last seen before 8,200,000 go. A row exactly on the
    // limit stays, as Find's >= still accepts it.
    service.Exec(QStringLiteral("DELETE FROM web_sessions WHERE seen_ms < ? OR created_ms < ?"),
                 {now - m_idleMs, now - m_lifetimeMs});
    // Both times start equal; only seen_ms moves later, so the lifetime runs from sign-in however
    // busy the session is.
    service.Exec(QStringLiteral("INSERT INTO web_sessions (id, user_name, sealed_password, created_ms, seen_ms) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {session.id, user, session.sealedPassword, now, now});
    return session;
}

std::optional<TWebSession> TWebSessions::Find(TArchiveConnection &service, const QByteArray &cookie) const
{
    if (cookie.isEmpty())
        return std::nullopt;
    const QByteArray id = WebCrypto::Sha256(cookie);
    const qint64 now = NowMs();
    // Only a live session is read. Its last-seen time is written again
    // only when it is older than a fraction of the idle time: pages that
    // follow the job ask every few seconds, and a write (a commit on the
    // server) per question would cost more than the question.
    QSqlQuery query = service.Exec(QStringLiteral("SELECT user_name, sealed_password, seen_ms FROM web_sessions "
                                                  "WHERE id = ? AND seen_ms >= ? AND created_ms >= ?"),
                                   {id, now - m_idleMs, now - m_lifetimeMs});
    if (!query.next())
        return std::nullopt;
    TWebSession session;
    session.cookie = cookie;
    session.user = query.value(0).toString();
    session.sealedPassword = query.value(1).toByteArray();
    const qint64 seenMs = query.value(2).toLongLong();
    // The values are copied out by now; finishing the select frees it before the UPDATE on the
    // same connection.
    query.finish();
    // An idle time of 30 minutes gives 60 seconds here, one of 2 minutes gives 30. The stored time
    // may lag by that much, so a session can end that much sooner after its last request.
    const qint64 touchAfterMs = std::min<qint64>(60000, m_idleMs / 4);
    if (seenMs < now - touchAfterMs)
        service.Exec(QStringLiteral("UPDATE web_sessions SET seen_ms = ? WHERE id = ?"), {now, id});
    session.id = id;
    session.csrfToken = WebCrypto::CsrfToken(cookie);
    return session;
}

void TWebSessions::End(TArchiveConnection &service, const QByteArray &cookie) const
{
    service.Exec(QStringLiteral("DELETE FROM web_sessions WHERE id = ?"), {WebCrypto::Sha256(cookie)});
}

// The limit counts as reached, not passed: with a limit of 5, the fifth failure within the window
// already blocks. The second count runs only when the address alone has not decided it.
bool TWebSignInAttempts::Exceeded(TArchiveConnection &service, const QString &address, const QString &user) const
{
    const qint64 since = NowMs() - m_windowMs;
    const qint64 byAddress = service
                                 .Scalar(QStringLiteral("SELECT COUNT(*) FROM web_signin_attempts "
                                                        "WHERE address = ? AND at_ms >= ?"),
                                         {address, since})
                                 .toLongLong();
    if (byAddress >= m_limit)
        return true;
    return service
               .Scalar(QStringLiteral("SELECT COUNT(*) FROM web_signin_attempts WHERE user_name = ? AND at_ms >= ?"),
                       {user, since})
               .toLongLong()
           >= m_limit;
}

void TWebSignInAttempts::Failed(TArchiveConnection &service, const QString &address, const QString &user) const
{
    const qint64 now = NowMs();
    // Drops just the rows that Exceeded no longer counts, for all addresses and users. Failures
    // leave by growing old; neither method clears them for a user who then signs in.
    service.Exec(QStringLiteral("DELETE FROM web_signin_attempts WHERE at_ms < ?"), {now - m_windowMs});
    service.Exec(QStringLiteral("INSERT INTO web_signin_attempts (at_ms, address, user_name) VALUES (?, ?, ?)"),
                 {now, address, user});
}

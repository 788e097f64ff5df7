#include "ArchiveConnection.h"
#include "ArchiveDenied.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QSqlDriver>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QStringList>
#include <QThread>

#include <atomic>

#include <libpq-fe.h>

namespace {

QString UniqueConnectionName()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("splicer-archive-%1").arg(++counter);
}

// libpq's own texts say what failed; a missing or wrong password also
// needs to say where the password is expected, since the program never asks.
QString ExplainConnectFailure(const QString &driverText)
{
    QString text = driverText.trimmed();
    if (text.contains(QLatin1String("no password supplied"))
        || text.contains(QLatin1String("password authentication failed")))
        text += QStringLiteral(" (the password is read from the PostgreSQL password file ~/.pgpass, "
                               "a line host:port:database:user:password, readable by you only)");
    return text;
}

QString DriverText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (text.isEmpty())
        return driver;
    if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(": ") + text;
    return text;
}

// Two writers in each other's way on the server (a deadlock, a
// serialization failure): trying again at once works.
bool IsContention(const QSqlDatabase &db, const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return db.driverName() == QLatin1String("QPSQL")
           && (code == QLatin1String("40P01") || code == QLatin1String("40001"));
}

// Waited out the bound: the SQLite file stayed locked by another program
// (SQLITE_BUSY, SQLITE_LOCKED, with or without their extended codes), a lock
// on the server was not given (lock_timeout) or a statement did not finish
// (statement_timeout). What it says, in plain words; empty when it is none.
QString BusyText(const QSqlDatabase &db, const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (db.driverName() == QLatin1String("QPSQL")) {
        if (code == QLatin1String("55P03"))
            return QStringLiteral("another session held a lock on it for more than %1 s").arg(kArchiveBusyTimeoutMs / 1000);
        if (code == QLatin1String("57014"))
            return QStringLiteral("a statement did not finish within %1 s").arg(kArchiveStatementTimeoutMs / 1000);
        return {};
    }
    bool ok = false;
    const int sqliteCode = code.toInt(&ok) & 0xff;
    if (ok && (sqliteCode == 5 || sqliteCode == 6))
        return QStringLiteral("another program kept it locked for more than %1 s").arg(kArchiveBusyTimeoutMs / 1000);
    return {};
}

// Errors that come from the records given, not from the connection or the
// archive's state: PostgreSQL's classes 22 (data exception), 23 (integrity
// constraint) and 54 (program limit exceeded, "index row size ... exceeds
// btree maximum"); SQLite's "too big", "constraint" and "mismatch".
bool IsRefusal(const QSqlDatabase &db, const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (db.driverName() == QLatin1String("QPSQL"))
        return code.startsWith(QLatin1String("22")) || code.startsWith(QLatin1String("23"))
               || code.startsWith(QLatin1String("54"));
    bool ok = false;
    const int sqliteCode = code.toInt(&ok) & 0xff;
    return ok && (sqliteCode == 18 || sqliteCode == 19 || sqliteCode == 20);
}

// A crew PC set up before the office made the tables, or a role without the
// grants of the README, gets the server's "permission denied": say what to
// do about it.
QString ExplainPermission(const QSqlError &error, const QString &sql)
{
    const QString code = error.nativeErrorCode();
    const QString text = error.databaseText();
    const QString verb = sql.trimmed().section(QLatin1Char(' '), 0, 0).toUpper();
    if (code == QLatin1String("42P01") || verb == QLatin1String("CREATE") || verb == QLatin1String("ALTER")
        || text.contains(QLatin1String("for schema")))
        return QStringLiteral("the archive's tables are not there yet (or are older than this program): run the "
                              "program once as the owner role (see README, Archive)");
    static const QRegularExpression table(QStringLiteral("for (?:table|relation|sequence) (\\S+)"));
    const QRegularExpressionMatch match = table.match(text);
    const QString what = match.hasMatch() ? match.captured(1) : QStringLiteral("the archive's tables");
    const QString may = verb == QLatin1String("SELECT") ? QStringLiteral("read")
                        : verb == QLatin1String("INSERT") ? QStringLiteral("add to")
                                                          : QStringLiteral("change");
    return QStringLiteral("this role may not %1 %2: run the GRANT lines of the README (Archive)").arg(may, what);
}

bool IsPermission(const QSqlDatabase &db, const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return db.driverName() == QLatin1String("QPSQL")
           && (code == QLatin1String("42501") || code == QLatin1String("42P01"));
}

// The socket of a server connection, for the watchdog; -1 for SQLite
// (whose waits are bounded by its own busy timeout).
int ServerSocket(const QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QPSQL") || !db.driver())
        return -1;
    const QVariant handle = db.driver()->handle();
    // The driver's pointer, named by the struct behind libpq's typedef.
    const char *type = handle.typeName();
    if (!handle.isValid() || (qstrcmp(type, "pg_conn*") != 0 && qstrcmp(type, "PGconn*") != 0))
        return -1;
    PGconn *connection = *static_cast<PGconn *const *>(handle.constData());
    return connection ? PQsocket(connection) : -1;
}

} // namespace

TArchiveConnection::TArchiveConnection(const TArchiveSettings &settings)
    : TArchiveConnection(settings, settings.backend, TLogin{})
{
}

TArchiveConnection TArchiveConnection::Local(const TArchiveSettings &settings)
{
    return TArchiveConnection(settings, ArchiveBackend::Sqlite, TLogin{});
}

TArchiveConnection TArchiveConnection::AsLogin(const TArchiveSettings &settings, const QString &user,
                                               const QString &password)
{
    TArchiveSettings asUser = settings;
    asUser.user = user;
    return TArchiveConnection(asUser, ArchiveBackend::PostgreSql, TLogin{&password, false});
}

TArchiveConnection TArchiveConnection::ReadOnlyLocal(const TArchiveSettings &settings)
{
    return TArchiveConnection(settings, ArchiveBackend::Sqlite, TLogin{nullptr, true});
}

TArchiveConnection::TArchiveConnection(const TArchiveSettings &settings, ArchiveBackend backend, TLogin login)
    : m_name(UniqueConnectionName()), m_backend(backend)
{
    TArchiveSettings described = settings;
    described.backend = backend;
    m_where = described.Describe();

    if (backend == ArchiveBackend::Sqlite) {
        const QString file = settings.LocalFile();
        const QString folder = QFileInfo(file).absolutePath();
        if (!QDir().mkpath(folder))
            throw EAppError(QStringLiteral("Cannot open %1: the folder %2 cannot be created.").arg(m_where, folder));
        if (QFileInfo(file).isDir())
            throw EAppError(QStringLiteral("Cannot open %1: it is a folder.").arg(m_where));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        // Another program writing to the same file (a second window, the
        // command line) holds it for one batch at most; wait for it, but
        // not for a program that keeps it locked: the caller says so and
        // tries again later.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                                   .arg(kArchiveBusyTimeoutMs)
                                   .arg(login.readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    } else {
        if (!settings.problem.isEmpty())
            throw EAppError(QStringLiteral("Cannot open %1: %2").arg(m_where, settings.problem));
        // A connection to a server that hangs would hold the stop up for
        // the connect timeout.
        if (ArchiveWatchdog::Stopping())
            throw EAppError(QStringLiteral("Cannot open %1: the program is stopping").arg(m_where));
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        m_db.setHostName(settings.host);
        m_db.setPort(settings.port);
        m_db.setDatabaseName(settings.database);
        m_db.setUserName(settings.user);
        if (login.password)
            m_db.setPassword(*login.password);
        // No password: libpq takes it from ~/.pgpass (or PGPASSFILE) itself.
        // A server that cannot be reached, or that vanishes mid-query (a
        // laptop leaving the network), fails within seconds instead of the
        // system's TCP timeouts of minutes.
        m_db.setConnectOptions(QStringLiteral("sslmode=%1;connect_timeout=5;application_name=FusionSplicer;"
                                              "keepalives=1;keepalives_idle=10;keepalives_interval=5;"
                                              "keepalives_count=3;tcp_user_timeout=10000")
                                   .arg(settings.sslMode.isEmpty() ? QStringLiteral("prefer") : settings.sslMode));
    }
    if (!m_db.isValid()) {
        const QString driver = m_db.driverName();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw EAppError(QStringLiteral("Cannot open %1: the Qt SQL driver %2 is not installed (Debian package %3).")
                            .arg(m_where, backend == ArchiveBackend::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
                                 backend == ArchiveBackend::Sqlite ? QStringLiteral("libqt6sql6-sqlite")
                                                                   : QStringLiteral("libqt6sql6-psql")));
    }
    if (!m_db.open()) {
        // A typed password was not looked for in the password file.
        const QString driverText = DriverText(m_db.lastError());
        const QString reason = login.password ? driverText : ExplainConnectFailure(driverText);
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw EAppError(QStringLiteral("Cannot open %1: %2").arg(m_where, reason));
    }
    if (login.password)
        m_db.setPassword(QString()); // libpq has it; the handle need not keep it
    if (backend == ArchiveBackend::Sqlite) {
        // A file opened read-only takes the journal mode its writers set.
        if (!login.readOnly) {
            UseWriteAheadLog();
            Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        }
    } else {
        // A table locked by another session, or a statement the server
        // cannot finish, fails within seconds instead of holding a fetch or
        // the window's worker without a word.
        Exec(QStringLiteral("SET lock_timeout = %1").arg(kArchiveBusyTimeoutMs));
        Exec(QStringLiteral("SET statement_timeout = %1").arg(kArchiveStatementTimeoutMs));
    }
}

// Readers (the records table) go on while a transfer writes, and a commit
// costs one write to the log instead of two to the file. The mode is kept in
// the file; switching a new file to it needs the file to itself, and when a
// second connection opens the same new file at that moment (the window's and
// its archive writer's, at the first start) SQLite says "database is locked"
// at once instead of waiting: so it is waited for here, within the same
// bound as any other lock.
void TArchiveConnection::UseWriteAheadLog()
{
    const QString sql = QStringLiteral("PRAGMA journal_mode=WAL");
    const QDeadlineTimer bound(kArchiveBusyTimeoutMs);
    for (;;) {
        QSqlQuery query = NewQuery();
        if (query.exec(sql))
            return;
        if (BusyText(m_db, query.lastError()).isEmpty() || bound.hasExpired())
            Fail(QStringLiteral("\"%1\"").arg(sql), query);
        QThread::msleep(10);
    }
}

TArchiveConnection::TArchiveConnection(TArchiveConnection &&other) noexcept
    : m_db(std::move(other.m_db)), m_name(std::move(other.m_name)), m_where(std::move(other.m_where)),
      m_backend(other.m_backend), m_cut(other.m_cut)
{
    other.m_db = QSqlDatabase();
    other.m_name.clear();
}

TArchiveConnection::~TArchiveConnection()
{
    if (m_name.isEmpty())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

template <typename Call>
bool TArchiveConnection::Answered(Call call)
{
    if (m_cut != AnswerCut::None)
        return false; // the connection is closed: Fail says why
    const TAnswerWatch watch(ServerSocket(m_db), m_answerLimitMs);
    const bool ok = call();
    // Cut even as the answer came: the connection is closed all the same.
    m_cut = watch.Cut();
    return ok && m_cut == AnswerCut::None;
}

// Forward-only on SQLite, which then steps through the rows as they are
// read. Not on the server: there the driver would fetch each row when it is
// read, outside any statement's watch; the whole answer comes in the call
// that runs it (the reads of the archive are a page, a job, at a time).
QSqlQuery TArchiveConnection::NewQuery()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(IsSqlite());
    return query;
}

void TArchiveConnection::Fail(const QString &what, const QSqlQuery &query) const
{
    if (m_cut == AnswerCut::Late)
        throw EArchiveBusy(QStringLiteral("%1 did not answer within %2 s; the connection to it was closed")
                               .arg(m_where)
                               .arg(m_answerLimitMs / 1000));
    if (m_cut == AnswerCut::Stopped)
        throw EAppError(QStringLiteral("Stopped waiting for %1 (Ctrl+C or a stop signal)").arg(m_where));
    const QSqlError error = query.lastError();
    if (IsPermission(m_db, error))
        throw EArchiveDenied(QStringLiteral("Cannot use %1: %2. (The server said: %3)")
                                 .arg(m_where, ExplainPermission(error, query.lastQuery()), DriverText(error)));
    if (const QString busy = BusyText(m_db, error); !busy.isEmpty())
        throw EArchiveBusy(QStringLiteral("%1 is busy: %2").arg(m_where, busy));
    const QString text = QStringLiteral("%1 failed on %2: %3").arg(what, m_where, DriverText(error));
    if (IsContention(m_db, error))
        throw EArchiveContention(text);
    if (IsRefusal(m_db, error))
        throw EArchiveRefused(text);
    throw EAppError(text);
}

QSqlQuery TArchiveConnection::Prepare(const QString &sql)
{
    QSqlQuery query = NewQuery();
    if (!Answered([&] { return query.prepare(sql); }))
        Fail(QStringLiteral("Preparing \"%1\"").arg(sql.simplified().left(80)), query);
    return query;
}

void TArchiveConnection::Run(QSqlQuery &query, const QVariantList &values)
{
    int i = 0;
    for (const QVariant &value : values)
        query.bindValue(i++, value);
    if (!Answered([&] { return query.exec(); }))
        Fail(QStringLiteral("\"%1\"").arg(query.lastQuery().simplified().left(80)), query);
}

QSqlQuery TArchiveConnection::Exec(const QString &sql, const QVariantList &values)
{
    if (values.size() == 0) {
        // Nothing to bind and nothing to reuse (DDL, PRAGMA, BEGIN): run it
        // as it stands instead of preparing it on the server first.
        QSqlQuery query = NewQuery();
        if (!Answered([&] { return query.exec(sql); }))
            Fail(QStringLiteral("\"%1\"").arg(sql.simplified().left(80)), query);
        return query;
    }
    QSqlQuery query = Prepare(sql);
    Run(query, values);
    return query;
}

QVariant TArchiveConnection::Scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery query = Exec(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

void TArchiveConnection::Begin()
{
    Exec(IsSqlite() ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

void TArchiveConnection::BeginSnapshot()
{
    if (IsSqlite()) {
        // In WAL mode a read transaction keeps the snapshot of its first
        // read; that read is made now.
        Exec(QStringLiteral("BEGIN"));
        Exec(QStringLiteral("SELECT COUNT(*) FROM archive_meta"));
    } else {
        Exec(QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    }
}

void TArchiveConnection::Commit()
{
    Exec(QStringLiteral("COMMIT"));
}

void TArchiveConnection::Rollback() noexcept
{
    QSqlQuery query(m_db);
    Answered([&] { return query.exec(QStringLiteral("ROLLBACK")); });
}

QStringList TArchiveConnection::Tables()
{
    QStringList tables;
    // The driver tells a failure only by an empty list; a cut connection is
    // what matters here, and the next statement tells any other failure.
    if (!Answered([&] {
            tables = m_db.tables();
            return true;
        })) {
        QSqlQuery none(m_db);
        Fail(QStringLiteral("Listing the tables"), none);
    }
    return tables;
}

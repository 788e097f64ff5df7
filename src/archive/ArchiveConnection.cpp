#include "ArchiveConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QStringList>

#include <atomic>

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

bool IsContention(const QSqlDatabase &db, const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    if (db.driverName() == QLatin1String("QPSQL"))
        return code == QLatin1String("40P01") || code == QLatin1String("40001");
    // SQLITE_BUSY and SQLITE_LOCKED, with or without their extended codes.
    bool ok = false;
    const int sqliteCode = code.toInt(&ok) & 0xff;
    return ok && (sqliteCode == 5 || sqliteCode == 6);
}

} // namespace

TArchiveConnection::TArchiveConnection(const TArchiveSettings &settings)
    : TArchiveConnection(settings, settings.backend)
{
}

TArchiveConnection TArchiveConnection::Local(const TArchiveSettings &settings)
{
    return TArchiveConnection(settings, ArchiveBackend::Sqlite);
}

TArchiveConnection::TArchiveConnection(const TArchiveSettings &settings, ArchiveBackend backend)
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
        // command line) holds it for one batch at most; wait for it.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
    } else {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        m_db.setHostName(settings.host);
        m_db.setPort(settings.port);
        m_db.setDatabaseName(settings.database);
        m_db.setUserName(settings.user);
        // No password: libpq takes it from ~/.pgpass (or PGPASSFILE) itself.
        // A server that cannot be reached, or that vanishes mid-query (a
        // laptop leaving the network), fails within seconds instead of the
        // system's TCP timeouts of minutes.
        m_db.setConnectOptions(QStringLiteral("sslmode=%1;connect_timeout=5;application_name=FusionSplicer;"
                                              "keepalives=1;keepalives_idle=10;keepalives_interval=5;"
                                              "keepalives_count=3;tcp_user_timeout=15000")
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
        const QString reason = ExplainConnectFailure(DriverText(m_db.lastError()));
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw EAppError(QStringLiteral("Cannot open %1: %2").arg(m_where, reason));
    }
    if (backend == ArchiveBackend::Sqlite) {
        // Readers (the records table) go on while a transfer writes, and a
        // commit costs one write to the log instead of two to the file.
        Exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        Exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    }
}

TArchiveConnection::TArchiveConnection(TArchiveConnection &&other) noexcept
    : m_db(std::move(other.m_db)), m_name(std::move(other.m_name)), m_where(std::move(other.m_where)),
      m_backend(other.m_backend)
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

void TArchiveConnection::Fail(const QString &what, const QSqlQuery &query) const
{
    const QSqlError error = query.lastError();
    const QString text = QStringLiteral("%1 failed on %2: %3").arg(what, m_where, DriverText(error));
    if (IsContention(m_db, error))
        throw EArchiveContention(text);
    throw EAppError(text);
}

QSqlQuery TArchiveConnection::Prepare(const QString &sql)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        Fail(QStringLiteral("Preparing \"%1\"").arg(sql.simplified().left(80)), query);
    return query;
}

void TArchiveConnection::Run(QSqlQuery &query, const QVariantList &values)
{
    int i = 0;
    for (const QVariant &value : values)
        query.bindValue(i++, value);
    if (!query.exec())
        Fail(QStringLiteral("\"%1\"").arg(query.lastQuery().simplified().left(80)), query);
}

QSqlQuery TArchiveConnection::Exec(const QString &sql, const QVariantList &values)
{
    if (values.size() == 0) {
        // Nothing to bind and nothing to reuse (DDL, PRAGMA, BEGIN): run it
        // as it stands instead of preparing it on the server first.
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(sql))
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

void TArchiveConnection::Commit()
{
    Exec(QStringLiteral("COMMIT"));
}

void TArchiveConnection::Rollback() noexcept
{
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK"));
}

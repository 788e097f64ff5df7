#pragma once
// One open connection to the archive (or to the local SQLite file), under a
// name of its own so that connections on several threads never meet. Qt
// ties a connection to the thread that opened it: open, use and destroy it
// on one thread.
#include "AppError.h"
#include "ArchiveSettings.h"
#include "ArchiveWatchdog.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <QVariantList>

// How long one statement may wait for a lock another program holds (the
// SQLite file's write lock, a table lock on the server), and how long one
// statement may run on the server, at most.
constexpr int kArchiveBusyTimeoutMs = 5000;
constexpr int kArchiveStatementTimeoutMs = 15000;
// How long the client waits for the server's answer to one statement before
// it closes the connection itself: a server that stopped answering (frozen,
// its processes stopped) cannot time its own statements out. A second more
// than the server's bound, so a server that still runs says why first.
constexpr int kArchiveAnswerLimitMs = kArchiveStatementTimeoutMs + 1000;

class TArchiveConnection
{
public:
    // Opens the SQLite file (creating its folder) or connects to the server.
    // Throws EAppError saying what could not be reached and why.
    explicit TArchiveConnection(const TArchiveSettings &settings);
    // The local SQLite file of the settings, whatever their back end.
    static TArchiveConnection Local(const TArchiveSettings &settings);
    // The server of the settings as another login role, with the password
    // its user typed (the web view's sign-in): the password is handed to
    // libpq only, never kept here nor named in a message.
    static TArchiveConnection AsLogin(const TArchiveSettings &settings, const QString &user, const QString &password);
    // The local SQLite file, opened so that nothing can be written to it.
    static TArchiveConnection ReadOnlyLocal(const TArchiveSettings &settings);
    TArchiveConnection(TArchiveConnection &&other) noexcept;
    TArchiveConnection(const TArchiveConnection &) = delete;
    TArchiveConnection &operator=(const TArchiveConnection &) = delete;
    TArchiveConnection &operator=(TArchiveConnection &&) = delete;
    ~TArchiveConnection();

    QSqlDatabase &Db() { return m_db; }
    ArchiveBackend Backend() const { return m_backend; }
    bool IsSqlite() const { return m_backend == ArchiveBackend::Sqlite; }
    // For messages: which archive this is.
    const QString &Where() const { return m_where; }

    // A prepared statement; throws naming the archive and the driver's text.
    QSqlQuery Prepare(const QString &sql);
    // Runs a prepared statement with the values bound in order.
    void Run(QSqlQuery &query, const QVariantList &values = {});
    // Prepares and runs in one step.
    QSqlQuery Exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row (an invalid QVariant when no row).
    QVariant Scalar(const QString &sql, const QVariantList &values = {});
    // The tables of the database (a question to the server, bounded too).
    QStringList Tables();

    // Write transactions. SQLite's is taken at once (BEGIN IMMEDIATE), so a
    // second writer waits for it instead of failing half-way.
    void Begin();
    void Commit();
    void Rollback() noexcept;
    // A read transaction: every query until Rollback sees the archive as it
    // was at its first read, whatever others store meanwhile.
    void BeginSnapshot();

    // How long one statement may wait for the server's answer; 0: until the
    // program is told to stop. Rewriting a large archive's tables (a schema
    // upgrade, run once by the office) takes as long as it takes.
    void SetAnswerLimit(int milliseconds) { m_answerLimitMs = milliseconds; }

private:
    struct TLogin
    {
        const QString *password = nullptr; // null: libpq's password file
        bool readOnly = false;
    };
    TArchiveConnection(const TArchiveSettings &settings, ArchiveBackend backend, TLogin login);
    [[noreturn]] void Fail(const QString &what, const QSqlQuery &query) const;
    void UseWriteAheadLog();
    QSqlQuery NewQuery();
    // Runs one call that waits for the server, under TAnswerWatch's bound.
    template <typename Call>
    bool Answered(Call call);

    QSqlDatabase m_db;
    QString m_name;
    QString m_where;
    ArchiveBackend m_backend;
    // Set once the watchdog closed the connection: every later statement
    // fails for the same reason.
    AnswerCut m_cut = AnswerCut::None;
    int m_answerLimitMs = kArchiveAnswerLimitMs;
};

// Rolls back unless committed; for the error paths of a write.
class TArchiveTransaction
{
public:
    explicit TArchiveTransaction(TArchiveConnection &connection) : m_connection(connection)
    {
        m_connection.Begin();
    }
    ~TArchiveTransaction()
    {
        if (!m_done)
            m_connection.Rollback();
    }
    void Commit()
    {
        m_connection.Commit();
        m_done = true;
    }
    TArchiveTransaction(const TArchiveTransaction &) = delete;
    TArchiveTransaction &operator=(const TArchiveTransaction &) = delete;

private:
    TArchiveConnection &m_connection;
    bool m_done = false;
};

// A write that failed only because another writer was in the way: a
// deadlock or serialization failure on the server. Trying again at once
// works.
class EArchiveContention : public EAppError
{
public:
    using EAppError::EAppError;
};

// A statement that waited out its bound (kArchiveBusyTimeoutMs for a lock,
// kArchiveStatementTimeoutMs on the server): another program holds the
// archive. Nothing was changed; trying again later may work.
class EArchiveBusy : public EAppError
{
public:
    using EAppError::EAppError;
};

// The archive refused what it was given for what it is (a value past a
// limit of the server, a constraint): the same records will be refused
// again, but others may well go in.
class EArchiveRefused : public EAppError
{
public:
    using EAppError::EAppError;
};

#pragma once
// A real PostgreSQL server for a test program: initdb into a temporary
// folder, postgres listening on a Unix socket in that folder and on
// 127.0.0.1 at a free port (TLS with a self-signed certificate, password
// login), stopped and removed with the object. Under root (as in CI) the
// server runs as the unprivileged user "nobody", since PostgreSQL refuses
// root; it dies with the test program if that is killed.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class PgServer
{
public:
    // Sets up the cluster and starts it. ok() says whether that worked;
    // error() says why not. Tests run it without flushing to disk; a
    // benchmark asks for a durable one, as a real server is.
    explicit PgServer(bool durable = false);
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }

    // Stopping and starting again keeps the data: the server "goes away"
    // and "comes back".
    bool start();
    void stop();
    bool running() const { return m_server.state() != QProcess::NotRunning; }
    // Stops (SIGSTOP) or resumes (SIGCONT) the server and every process it
    // started: a server that hangs, its connections still open, the kernel
    // still acknowledging. A test that suspends resumes in its cleanup.
    bool suspend();
    void resume();

    QString socketDir() const { return m_dir.path(); }
    int port() const { return m_port; }
    QString superuser() const { return QStringLiteral("postgres"); }
    // Whether the server offers TLS (openssl was there to make a certificate).
    bool hasTls() const { return m_tls; }

    // Runs SQL as the superuser through psql; returns its output (unaligned,
    // tuples only), or a null string on failure with error() set.
    QString psql(const QString &sql, const QString &database = QStringLiteral("postgres"));
    // Starts psql as the superuser on the database, reading its statements
    // from its standard input: a second session that a test writes to (to
    // hold a lock) and ends by closing that input.
    void startSession(QProcess &session, const QString &database);

    // A fresh, empty database of that name.
    bool createDatabase(const QString &name);

    // The server's own log, for failure messages.
    QString log() const;

private:
    QStringList psqlArguments(const QString &database) const;
    QStringList asServerUser(const QString &program, const QStringList &arguments) const;
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr);
    bool setUp();

    QTemporaryDir m_dir;
    QProcess m_server;
    int m_port = 0;
    bool m_root = false;
    bool m_durable = false;
    bool m_tls = false;
    bool m_ok = false;
    QString m_error;
};

// Runs `script` through psql as `user` on `database`, stopping at the first
// error, as a person pasting it would; empty when it ran, else psql's error.
QString RunPsql(PgServer &server, const QString &user, const QString &database, const QString &script);

// The ```sql blocks of a section ("## NAME") of the README, in order.
QStringList ReadmeSqlBlocks(const QString &section);


/*
 * Runs a private PostgreSQL server in a temporary folder for as long as the object lives. The
 * constructor prepares the data folder, certificate, access rules, settings and port, then starts
 * the server and waits until it accepts connections. After that, tests reach it through psql,
 * either one statement at a time or as an open session, and can freeze, thaw, stop or restart it.
 * The port and data folder are chosen once and kept across restarts, and a failure leaves its
 * reason in the shared error text for most steps.
 */
#include "PgServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

const QString kBin = QStringLiteral("/usr/lib/postgresql/15/bin/");
// PostgreSQL refuses to run as root, so a test run by root starts the server programs under this
// user id instead.
constexpr uid_t kNobody = 65534;

// A port nobody listens on now: the kernel's pick for port 0.
int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Stays 0 when binding or reading the address back fails, and setUp takes 0 as a failure.
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Replaces an existing file, which is how setUp overrides the access rules initdb wrote. A short
// write counts as failure.
bool WriteText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

PgServer::PgServer(bool durable) : m_dir(QStringLiteral("/tmp/pgtest-XXXXXX")), m_durable(durable)
{
    // Has to be known before setUp, which uses it to decide on file ownership and on the user the
    // programs run as.
    m_root = ::geteuid() == 0;
    m_ok = setUp() && start();
}

PgServer::~PgServer()
{
    // The server must be down before the members are destroyed, since its working folder and data
    // lie in the temporary folder.
    stop();
}

// Builds the arguments for setpriv, which replaces itself with the program it is given. The
// process id QProcess reports is therefore the server's own, and stop, suspend and resume depend
// on that when they send signals.
QStringList PgServer::asServerUser(const QString &program, const QStringList &arguments) const
{
    // The server gets SIGKILL when the test program dies, so a crashed test
    // leaves no server behind.
    QStringList command{QStringLiteral("--pdeathsig"), QStringLiteral("KILL")};
    if (m_root)
        command << QStringLiteral("--reuid=%1").arg(kNobody) << QStringLiteral("--regid=%1").arg(kNobody)
                << QStringLiteral("--clear-groups");
    return command << program << arguments;
}

bool PgServer::run(const QString &program, const QStringList &arguments, QString *output)
{
    QProcess process;
    // The current folder may be closed to the server's user, while the temporary one has been
    // handed to it by the time this runs as root.
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("setpriv"), asServerUser(program, arguments));
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2%3")
                      .arg(QFileInfo(program).fileName(), QString::fromLocal8Bit(process.readAllStandardError()),
                           process.errorString());
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return true;
}

bool PgServer::setUp()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!QFileInfo::exists(kBin + QStringLiteral("postgres"))) {
        m_error = QStringLiteral("PostgreSQL 15 is not installed (Debian package postgresql)");
        return false;
    }
    const QString dir = m_dir.path();
    // A temporary folder is private to its creator, so without the change of owner initdb could
    // not write into it.
    if (m_root && ::chown(QFile::encodeName(dir).constData(), kNobody, kNobody) != 0) {
        m_error = QStringLiteral("cannot hand %1 to the server's user").arg(dir);
        return false;
    }
    // This has to come before the configuration is written, because initdb creates the data folder
    // and refuses one that already has files in it. The C locale makes sorting independent of the
    // machine.
    if (!run(kBin + QStringLiteral("initdb"),
             {QStringLiteral("-D"), dir + QStringLiteral("/data"), QStringLiteral("-U"), superuser(),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
              QStringLiteral("--locale=C"), QStringLiteral("--no-sync"), QStringLiteral("--no-instructions")}))
        return false;

    // TLS when openssl can make a certificate: a self-signed one, with its
    // key readable by the server's user only, as PostgreSQL insists.
    const QString cert = dir + QStringLiteral("/server.crt");
    const QString key = dir + QStringLiteral("/server.key");
    // A missing openssl or a failed certificate is no error: the server then runs without TLS and
    // its TCP rule becomes a plain host line.
    if (!QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        m_tls = openssl.waitForFinished(30000) && openssl.exitCode() == 0;
        if (m_tls) {
            QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner);
            // The key and certificate belong to root at this point, and the server's user could
            // not read the key. If the handover fails, TLS is left off.
            if (m_root) {
                m_tls = ::chown(QFile::encodeName(key).constData(), kNobody, kNobody) == 0
                        && ::chown(QFile::encodeName(cert).constData(), kNobody, kNobody) == 0;
            }
        }
    }
    // The socket trusts the test; TCP wants a password, and TLS when the
    // server has it, so a client that will not use TLS is turned away.
    const QByteArray host = m_tls ? "hostssl" : "host";
    // PostgreSQL uses the first line that matches and rejects a connection matching none. With
    // hostssl, a TCP client without TLS finds no line. The superuser gets no password from initdb,
    // so a TCP login needs a role whose password a test has set.
    if (!WriteText(dir + QStringLiteral("/data/pg_hba.conf"),
                   "local all all trust\n" + host + " all all 127.0.0.1/32 scram-sha-256\n"))
        return false;
    QByteArray conf = "listen_addresses = '127.0.0.1'\n"
                      "unix_socket_directories = '" + QFile::encodeName(dir) + "'\n"
                      "max_connections = 40\n";
    // Without durability the server skips waiting for the disk, which makes tests faster and costs
    // nothing when the data is thrown away afterwards. A durable server keeps PostgreSQL's own
    // defaults for these three settings.
    conf += m_durable ? "shared_buffers = 256MB\n"
                      : "shared_buffers = 32MB\nfsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
    if (m_tls)
        conf += "ssl = on\nssl_cert_file = '" + QFile::encodeName(cert) + "'\nssl_key_file = '"
                + QFile::encodeName(key) + "'\n";
    // The server reads this file after postgresql.conf, so these values win over the ones initdb
    // wrote.
    if (!WriteText(dir + QStringLiteral("/data/postgresql.auto.conf"), conf))
        return false;
    m_port = FreePort();
    return m_port != 0;
}

bool PgServer::start()
{
    // Can be called again after stop: the same data, settings and port are used, and the log is
    // appended to.
    if (running())
        return true;
    const QString dir = m_dir.path();
    m_server.setWorkingDirectory(dir);
    m_server.setStandardOutputFile(dir + QStringLiteral("/server.log"), QIODevice::Append);
    m_server.setStandardErrorFile(dir + QStringLiteral("/server.log"), QIODevice::Append);
    m_server.start(QStringLiteral("setpriv"),
                   asServerUser(kBin + QStringLiteral("postgres"),
                                {QStringLiteral("-D"), dir + QStringLiteral("/data"), QStringLiteral("-p"),
                                 QString::number(m_port)}));
    if (!m_server.waitForStarted(10000)) {
        m_error = QStringLiteral("postgres did not start: %1").arg(m_server.errorString());
        return false;
    }
    // Ready once it answers on its socket.
    const QDeadlineTimer deadline(30000);
    // Asks again every 50 ms or so. A server that has died ends the wait early with its log as the
    // reason, instead of using up the 30 seconds.
    while (!deadline.hasExpired()) {
        QProcess ready;
        ready.start(kBin + QStringLiteral("pg_isready"),
                    {QStringLiteral("-q"), QStringLiteral("-h"), dir, QStringLiteral("-p"), QString::number(m_port)});
        if (ready.waitForFinished(5000) && ready.exitCode() == 0)
            return true;
        if (!running()) {
            m_error = QStringLiteral("postgres stopped at start: %1").arg(log());
            return false;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("postgres did not become ready: %1").arg(log());
    stop();
    return false;
}

void PgServer::stop()
{
    if (!running())
        return;
    // A suspended process does not act on SIGINT until it is continued, so without this the wait
    // below would run its full 30 seconds and end in a kill.
    resume();
    // SIGINT: the "fast" shutdown, which ends open sessions at once.
    ::kill(static_cast<pid_t>(m_server.processId()), SIGINT);
    if (!m_server.waitForFinished(30000)) {
        m_server.kill();
        m_server.waitForFinished(5000);
    }
}

namespace {

// The server and its children (backends, background workers), from /proc.
QList<pid_t> ProcessTree(pid_t root)
{
    // One level of children is enough, because the main PostgreSQL process is the parent of its
    // backends and workers.
    QList<pid_t> pids{root};
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        // A process may end between the listing and this read; it is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces.
        const QByteArray text = stat.readAll();
        // Counts from the last closing bracket. "42 (a b) S 7 1" leaves "S 7 1", so field 1 is the
        // parent's id, 7.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == root)
            pids.append(pid);
    }
    return pids;
}

// The server first: a stopped server starts no new child meanwhile.
void SignalTree(pid_t root, int signalNumber)
{
    ::kill(root, signalNumber);
    // The list begins with the root, which gets the signal a second time without further effect.
    for (const pid_t pid : ProcessTree(root))
        ::kill(pid, signalNumber);
}

} // namespace

// Freezes the server without closing its connections, so clients meet silence rather than a
// refused or broken connection. Returns false when there is no running server to freeze.
bool PgServer::suspend()
{
    if (!running())
        return false;
    SignalTree(static_cast<pid_t>(m_server.processId()), SIGSTOP);
    return true;
}

void PgServer::resume()
{
    if (running())
        SignalTree(static_cast<pid_t>(m_server.processId()), SIGCONT);
}

// The options skip the user's psql startup file, print bare values without headers or alignment,
// and make a failing statement in a script end psql with a nonzero status.
QStringList PgServer::psqlArguments(const QString &database) const
{
    return {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
            QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), m_dir.path(),
            QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"), superuser(),
            QStringLiteral("-d"), database};
}

// Without a command psql reads its standard input, so the caller writes the statements and keeps
// the session open until it closes that channel.
void PgServer::startSession(QProcess &session, const QString &database)
{
    session.start(kBin + QStringLiteral("psql"), psqlArguments(database));
}

QString PgServer::psql(const QString &sql, const QString &database)
{
    QProcess process;
    process.start(kBin + QStringLiteral("psql"), psqlArguments(database) << QStringLiteral("-c") << sql);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        m_error = QStringLiteral("psql \"%1\" failed: %2").arg(sql, QString::fromLocal8Bit(process.readAllStandardError()));
        return QString();
    }
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // A null string means failure, so a statement that succeeds without output must return an
    // empty string that is not null. createDatabase tells the two apart this way.
    return out.isNull() ? QStringLiteral("") : out;
}

bool PgServer::createDatabase(const QString &name)
{
    // The two statements go in separate calls because neither may run inside a transaction, and
    // psql sends a single -c text with several statements as one. FORCE ends sessions still open
    // on the old database.
    psql(QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(name));
    return !psql(QStringLiteral("CREATE DATABASE \"%1\"").arg(name)).isNull();
}

QString PgServer::log() const
{
    QFile file(m_dir.path() + QStringLiteral("/server.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// Returns an empty string on success and the error text otherwise, the reverse of psql(), and
// leaves the server's own error text alone. The script goes through standard input, so its
// statements run one by one, each committed by itself unless the script opens a transaction.
QString RunPsql(PgServer &server, const QString &user, const QString &database, const QString &script)
{
    QProcess psql;
    psql.start(kBin + QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), server.socketDir(),
                QStringLiteral("-p"), QString::number(server.port()), QStringLiteral("-U"), user,
                QStringLiteral("-d"), database});
    psql.write(script.toUtf8());
    psql.closeWriteChannel();
    if (!psql.waitForFinished(60000) || psql.exitCode() != 0)
        return QStringLiteral("psql as %1 failed: %2").arg(user, QString::fromLocal8Bit(psql.readAllStandardError()));
    return {};
}

QStringList ReadmeSqlBlocks(const QString &section)
{
    QFile readme(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    // The line breaks make the whole heading line match, so "Setup" does not find "Setup notes".
    const qsizetype start = text.indexOf(QStringLiteral("\n## %1\n").arg(section));
    // Starting 4 characters on steps past this heading's own marker. Deeper headings such as "###"
    // do not end the section, so their blocks are included.
    const qsizetype end = text.indexOf(QLatin1String("\n## "), start + 4);
    QStringList blocks;
    for (qsizetype at = text.indexOf(QLatin1String("```sql\n"), start); at >= 0 && at < end;
         at = text.indexOf(QLatin1String("```sql\n"), at + 1)) {
        // The opening fence with its line break is 7 characters long, so the block's text starts
        // right after it.
        const qsizetype body = at + 7;
        blocks << text.mid(body, text.indexOf(QLatin1String("```\n"), body) - body);
    }
    return blocks;
}

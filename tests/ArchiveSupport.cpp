/*
 * Makes the data and the archives that archive tests work on. A test takes a back end's name from
 * the data rows and asks for a fresh archive, which is either a new SQLite file or a new database
 * on a PostgreSQL server shared by the whole fixture. The settings that come back then serve to
 * open the archive, to read back its stored files, or to have a second process lock it so that
 * contention can be tested.
 */
#include "ArchiveSupport.h"

#include "Archive.h"

#include <QtTest>

QByteArray RecordBytes(const QByteArray &name, const QByteArray &dateTime, const ParamList &params)
{
    QByteArray bytes = "Name=" + name + "\r\nDateTime=" + dateTime + "\r\nEND\r\n";
    // An empty list stands for the defaults, so a record without any data parameters cannot be
    // made here.
    for (const auto &[key, value] : params.isEmpty() ? Params({}) : params)
        bytes += key + "=" + value + "\r\n";
    return bytes + "END\r\n";
}

QByteArray RecordFileName(const QByteArray &name, const QByteArray &dateTime)
{
    // For example, name "A/1" with time "10:20" gives "A-1_10-20.txt".
    return QByteArray(name + "_" + dateTime).replace('/', '-').replace(':', '-') + ".txt";
}

ParamList Params(const ParamList &changes)
{
    ParamList params{{"FiberType", "SM"},
                     {"EstimationLoss", "0.02"},
                     {"LeftFiberCleaveAngle", "0.5"},
                     {"RightFiberCleaveAngle", "0.6"},
                     {"CleaveAngleThreshold", "1.0"},
                     {"LossThreshold", "0.10"},
                     {"Arc1Strength", "100"}};
    // A known key keeps its place and takes the new value; an unknown one goes to the end, so the
    // order of the lines in the record stays predictable.
    for (const auto &change : changes) {
        bool replaced = false;
        for (auto &param : params) {
            if (param.first == change.first) {
                param.second = change.second;
                replaced = true;
            }
        }
        if (!replaced)
            params.append(change);
    }
    return params;
}

QMap<QByteArray, QByteArray> ArchivedFiles(const TArchiveSettings &settings)
{
    TArchive archive(settings);
    QMap<QByteArray, QByteArray> files;
    // Rows that share a file name collapse into one entry, the last one read.
    for (const TArchiveRow &row : archive.Page({}, {}, 0, 1000))
        files.insert(row.fileName, archive.FileBytes(row.id));
    return files;
}

void ArchiveBackends::AddRows()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

PgServer *ArchiveBackends::Server()
{
    // A recorded error stops further attempts, so later tests fail quickly instead of waiting for
    // another start.
    if (!m_server && m_serverError.isEmpty()) {
        m_server = std::make_unique<PgServer>();
        if (!m_server->ok()) {
            m_serverError = m_server->error();
            m_server.reset();
        }
    }
    return m_server.get();
}

bool ArchiveBackends::FreshSaved(const IsolatedHome &home, const QString &backend, TArchiveSettings &settings)
{
    home.writeIni(kNoPacing);
    if (!Fresh(backend, settings))
        return false;
    settings.Save();
    return true;
}

bool ArchiveBackends::Fresh(const QString &backend, TArchiveSettings &settings)
{
    settings = TArchiveSettings();
    // Both back ends draw on one counter, so a second call gets archive2 whichever back end the
    // first one used.
    const int n = ++m_count;
    settings.sqliteFile = m_files.filePath(QStringLiteral("archive%1.sqlite").arg(n));
    if (backend == QLatin1String("sqlite"))
        return true;
    PgServer *server = Server();
    if (!server) {
        qWarning("PostgreSQL test server: %s", qPrintable(m_serverError));
        return false;
    }
    const QString database = QStringLiteral("archive%1").arg(n);
    if (!server->createDatabase(database)) {
        qWarning("%s", qPrintable(server->error()));
        return false;
    }
    settings = ServerArchiveSettings(*server, database, settings.sqliteFile);
    return true;
}

TArchiveSettings ServerArchiveSettings(const PgServer &server, const QString &database, const QString &queueFile)
{
    TArchiveSettings settings;
    settings.backend = ArchiveBackend::PostgreSql;
    // The socket folder stands in for a host name; the test server trusts local connections, so no
    // password is set.
    settings.host = server.socketDir();
    settings.port = server.port();
    settings.database = database;
    settings.user = server.superuser();
    settings.sqliteFile = queueFile;
    return settings;
}

HeldArchiveLock::HeldArchiveLock(const TArchiveSettings &settings, PgServer *server)
{
    QByteArray take;
    if (settings.backend == ArchiveBackend::Sqlite) {
        m_process.start(QStringLiteral("sqlite3"), {settings.LocalFile()});
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write.
        take = "BEGIN IMMEDIATE;\nSELECT 'held';\n";
    } else {
        server->startSession(m_process, settings.database);
        take = "BEGIN;\nLOCK TABLE records IN ACCESS EXCLUSIVE MODE;\nSELECT 'held';\n";
    }
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return;
    }
    m_process.write(take);
    QByteArray out;
    // Output may come in pieces, so it is gathered until the marker shows, the process ends or ten
    // seconds pass in silence.
    while (!out.contains("held") && m_process.waitForReadyRead(10000))
        out += m_process.readAllStandardOutput();
    m_held = out.contains("held");
    if (!m_held)
        m_error = QString::fromLocal8Bit(out + m_process.readAllStandardError());
}

HeldArchiveLock::~HeldArchiveLock()
{
    Release();
}

void HeldArchiveLock::Release()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("COMMIT;\n");
    // End of input makes the shell exit once it has run the COMMIT.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000))
        m_process.kill();
    m_process.waitForFinished(5000);
    m_held = false;
}

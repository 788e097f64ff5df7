#pragma once
// Fixtures for the archive tests: record files as the splicer's answers
// make them, and a fresh archive on either back end.
#include "ArchiveSettings.h"
#include "PgServer.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

using ParamList = QList<QPair<QByteArray, QByteArray>>;

// A record file's bytes: the info answer (Name, DateTime, END) and the data
// answer (the parameters given, then END), each line ending CR LF. Without
// parameters, a passing single-mode splice.
QByteArray RecordBytes(const QByteArray &name, const QByteArray &dateTime, const ParamList &params = {});
// The file name the transfer gives it: name_date-time with "/" and ":" as "-".
QByteArray RecordFileName(const QByteArray &name, const QByteArray &dateTime);
// The usual parameters with some replaced or added.
ParamList Params(const ParamList &changes);

// The archive's records, each file name with the bytes stored for it.
QMap<QByteArray, QByteArray> ArchivedFiles(const TArchiveSettings &settings);

// A lock on the archive held by a second process while the object lives:
// the SQLite file's write lock (the sqlite3 shell in a transaction), or a
// table lock on the server (a psql session). Held() says whether it was
// taken.
class HeldArchiveLock
{
public:
    HeldArchiveLock(const TArchiveSettings &settings, PgServer *server);
    ~HeldArchiveLock();
    bool Held() const { return m_held; }
    QString Error() const { return m_error; }
    // Lets go now.
    void Release();

private:
    QProcess m_process;
    bool m_held = false;
    QString m_error;
};

// An archive in a database of a server this program started, as its
// superuser; its local file (the queue) is queueFile.
TArchiveSettings ServerArchiveSettings(const PgServer &server, const QString &database, const QString &queueFile);

// Fresh archives for one test program: SQLite files in a temporary folder,
// or new databases on one PostgreSQL server started on first use.
class ArchiveBackends
{
public:
    // The test data's column "backend" with a row for each back end.
    static void AddRows();

    // "sqlite" or "postgresql"; for PostgreSQL the local file (its queue)
    // is a fresh one too. Fails the test (returns false) when the server
    // cannot be started.
    bool Fresh(const QString &backend, TArchiveSettings &settings);
    // The same, named in the isolated settings file along with a transfer
    // that does not wait: for tests that run the command line.
    bool FreshSaved(const IsolatedHome &home, const QString &backend, TArchiveSettings &settings);
    PgServer *Server(); // started on first use; null when it could not be
    QString Folder() const { return m_files.path(); }
    QString ServerError() const { return m_serverError; }

private:
    QTemporaryDir m_files;
    std::unique_ptr<PgServer> m_server;
    QString m_serverError;
    int m_count = 0;
};

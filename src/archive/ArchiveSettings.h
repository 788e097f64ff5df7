#pragma once
// Where the records archive lives: an SQLite file on this PC (the default,
// nothing to set up) or a PostgreSQL server shared by a team. Kept in
// "Standard.ini", section "Archive". There is deliberately no password here:
// libpq reads it from the user's own password file (~/.pgpass), so it never
// lands in the settings file or in any message.
#include <QString>
#include <QStringList>

enum class ArchiveBackend { Sqlite, PostgreSql };

struct TArchiveSettings
{
    bool enabled = true;
    ArchiveBackend backend = ArchiveBackend::Sqlite;
    // The SQLite archive, and with PostgreSQL the local file that holds the
    // records waiting for the server. Empty means DefaultArchiveFile().
    QString sqliteFile;
    QString host; // a name, an address, or a folder holding the server's socket
    int port = 5432;
    QString database;
    QString user;
    QString sslMode = QStringLiteral("prefer"); // libpq's sslmode

    // Why these settings cannot reach an archive (a port, TLS mode or back
    // end the section holds that cannot be used, named with its key and the
    // settings file); empty when they can. Saved records are still kept for
    // the archive (in the local file's queue) until the settings are mended.
    QString problem;

    // Reads the "Archive" section; keys that are missing take the defaults.
    // A value that cannot be used is named in `problem`; a back end that is
    // neither is taken for a server, so that records wait in the queue.
    static TArchiveSettings Load();
    // Throws EAppError with the problem, if there is one.
    void Check() const;
    void Save() const;

    // sqliteFile, or the default when it is empty.
    QString LocalFile() const;
    // "the archive file /home/u/.local/share/FusionSplicer/archive.sqlite",
    // "the archive database "splices" on db.example.com:5432 as user "crew"".
    QString Describe() const;
};

// The user's data folder for this program + "archive.sqlite", the same for
// the window and the command-line tool.
QString DefaultArchiveFile();

// The sslmode values libpq knows, weakest first.
const QStringList &SslModes();

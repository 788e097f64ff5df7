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

    // Reads the "Archive" section; keys that are missing take the defaults.
    // Throws EAppError naming the key and value when a port or TLS mode
    // cannot be used.
    static TArchiveSettings Load();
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

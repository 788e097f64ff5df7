#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// The web view's sign-in sessions and sign-in attempts, kept in the archive
// so that several servers behind one proxy share them. A session's row is
// keyed by the SHA-256 of its cookie and holds the password sealed under a
// key derived from the cookie (src/web/WebSessions.h): the database alone
// cannot give it away. Only the web server's own login reads or writes
// these tables; a SQLite archive has them empty, since its web view has no
// sign-in.
void CreateVersion10Web(TArchiveConnection &c)
{
    c.Exec(ArchiveTyped(c, QStringLiteral("CREATE TABLE web_sessions ("
                                          " id {BYTES} PRIMARY KEY,"
                                          " user_name TEXT NOT NULL,"
                                          " sealed_password {BYTES} NOT NULL,"
                                          " created_ms {INT64} NOT NULL,"
                                          " seen_ms {INT64} NOT NULL)")));
    c.Exec(ArchiveTyped(c, QStringLiteral("CREATE TABLE web_signin_attempts ("
                                          " id {ID},"
                                          " at_ms {INT64} NOT NULL,"
                                          " address TEXT NOT NULL,"
                                          " user_name TEXT NOT NULL)")));
    c.Exec(QStringLiteral("CREATE INDEX web_signin_attempts_address ON web_signin_attempts (address, at_ms)"));
    c.Exec(QStringLiteral("CREATE INDEX web_signin_attempts_user ON web_signin_attempts (user_name, at_ms)"));
}

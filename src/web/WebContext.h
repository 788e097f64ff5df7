#pragma once
// What a handler of the web view is given for one request: the archive as
// the signed-in user sees it, who that is, and the token its forms carry.
#include <QByteArray>
#include <QString>

class TArchiveConnection;

struct TWebContext
{
    // On a server: a connection as the signed-in login role, so that the
    // database's grants decide what the user sees and does. On the SQLite
    // archive: the file opened read-only.
    TArchiveConnection &archive;
    // The database's session user; empty on SQLite (no sign-in).
    QString user;
    // Put in every form as the hidden field "csrf"; empty when read-only.
    QByteArray csrfToken;
    // SQLite: the web view changes nothing, and shows no form that would.
    bool readOnly = false;
};

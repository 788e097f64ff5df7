#pragma once
// The sign-in form of the web view (PostgreSQL archives): a database login
// role's name and password. The page never holds the password it was sent.
#include <QByteArray>
#include <QString>

// The page: `message` (plain text, may be empty) above the form, `user`
// filled in again after a failure, `next` (a path of this site) where a
// successful sign-in goes.
QByteArray SignInPageHtml(const QString &message, const QString &user, const QString &next);
// `next` when it is a path of this site ("/closure?job=J"), else "/": a
// sign-in never sends the browser elsewhere.
QString SignInTarget(const QString &next);

// Said for every failed sign-in, whatever failed: it tells an attacker
// nothing about which user names exist.
inline const QString kSignInWrong = QStringLiteral("The user name or password is wrong.");

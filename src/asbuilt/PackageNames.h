#pragma once
// Names inside an as-built package. A closure's or a record's name comes
// from people and splicers, not from us: it may hold slashes, "..",
// characters Windows refuses, or match another name once those are
// cleaned. Each name here is a plain file name that stays inside the
// package and names one thing only, on every system the customer may
// unpack it on.
#include <QByteArray>
#include <QSet>
#include <QString>

// A file name made of `name`: characters that are not allowed in a file
// name on Windows, Linux or macOS (/ \ : * ? " < > |, control characters)
// become "_", blanks and dots at either end go, a name reserved on Windows
// (CON, NUL, COM1...) or left empty gets a "_" in front, and it is cut to a
// length every file system takes. The suffix (".pdf") is kept whole.
QString SafeFileName(const QString &name, const QString &suffix = {});

// Hands out names that differ from each other as Windows and macOS compare
// them (ignoring case): a second "C1.pdf" (or "c1.pdf") becomes
// "C1 (2).pdf".
class TUniqueNames
{
public:
    // Names already taken (the package's own files).
    void Reserve(const QString &name);
    // SafeFileName(name, suffix), made unique.
    QString Take(const QString &name, const QString &suffix = {});

private:
    QSet<QString> m_taken; // case folded
};

// A sheet name for a closure: at most 31 characters, none of []:*?/\, not
// starting or ending with an apostrophe, never empty; unique ignoring case
// among the names taken before ("Summary" can be reserved).
class TSheetNames
{
public:
    void Reserve(const QString &name);
    QString Take(const QString &closure);

private:
    QSet<QString> m_taken; // case folded
};

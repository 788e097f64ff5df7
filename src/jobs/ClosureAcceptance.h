#pragma once
// The customer's acceptance of a job's closures. Each verdict is an event of
// the job's ledger, kept as given; what a closure's acceptance is now is
// derived on reading: its last verdict, re-opened when a record was placed
// in the closure after it.
#include <QList>
#include <QString>

#include <optional>

class TArchiveConnection;

enum class AcceptanceVerdict { Accepted, Rejected };

// "accepted", "rejected": the words stored, shown and typed.
QString VerdictWord(AcceptanceVerdict verdict);
// The verdict a word names; nullopt for any other text.
std::optional<AcceptanceVerdict> VerdictFromWord(const QString &word);

struct TAcceptanceEvent
{
    qint64 id = 0;
    QString closure;
    AcceptanceVerdict verdict = AcceptanceVerdict::Accepted;
    QString comment;
    QString who;      // on a server the database's session user, whatever the client said
    qint64 atMs = 0;  // when it was stored
};

struct TClosureAcceptance
{
    QString closure;
    std::optional<TAcceptanceEvent> last; // none: never judged
    // A placement stored in the closure after `last`: the verdict no longer
    // holds. 0 when none.
    qint64 reopenedAtMs = 0;

    bool Accepted() const { return last && last->verdict == AcceptanceVerdict::Accepted && reopenedAtMs == 0; }
    // "not judged", "accepted by alice on 2026-12-18 10:30",
    // "rejected by alice on ...: <comment>", "re-opened: a record was placed on ... after it was accepted by ...".
    QString Text() const;
};

// Stores a verdict on a closure of the job. `who` is kept on SQLite; a
// server stamps its own session user and clock. Throws EJobMissing for no
// such job, EAppError for a closure the job neither defines nor has
// placements in, or when the archive refuses (a role without the right).
void AddClosureAcceptance(TArchiveConnection &connection, const QString &job, const QString &closure,
                          AcceptanceVerdict verdict, const QString &comment, const QString &who);

// Every verdict of the job, oldest first.
QList<TAcceptanceEvent> ReadAcceptanceEvents(TArchiveConnection &connection, const QString &job);

// Each closure's acceptance now, for the closures that have a verdict.
QList<TClosureAcceptance> ReadClosureAcceptances(TArchiveConnection &connection, const QString &job);

// One closure's acceptance now (`last` none when it has no verdict), read
// without the other closures'.
TClosureAcceptance ReadClosureAcceptance(TArchiveConnection &connection, const QString &job, const QString &closure);

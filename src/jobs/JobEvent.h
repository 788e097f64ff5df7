#pragma once
// What happens to a job, as entries of a ledger that are only ever added:
// a record placed at a position (or moved there), taken out again, or an
// earlier action undone. What a position holds is what these add up to
// (JobLedger.h); nothing is ever rewritten. Each carries who made it, on
// which PC and when, and an id of its own, so that an event sent twice (a
// retry after a lost answer) is stored once.
#include "JobSequence.h"

#include <QByteArray>
#include <QString>

#include <optional>

enum class JobEventKind { Place, Move, Unplace, Undo };
// "place", "move", "unplace", "undo".
QString JobEventKindText(JobEventKind kind);
std::optional<JobEventKind> JobEventKindOf(const QString &text);

// A record as a job names it: the archive's key for it (name, date-time
// and bytes, TArchiveEntry::recordKey) and what shows it without the
// archive.
struct TJobRecordRef
{
    QByteArray key;
    QByteArray name;
    QByteArray dateTime;
    QByteArray fileName;

    static TJobRecordRef FromFile(const QByteArray &fileBytes, const QByteArray &fileName);
};

struct TJobEvent
{
    QByteArray id; // 16 random bytes
    JobEventKind kind = JobEventKind::Place;
    QString job;
    TPlacementPoint point; // where a record is placed or moved to
    TJobRecordRef record;  // the record placed, moved or taken out
    // The action the event belongs to (records placed together); an undo
    // names the action it undoes.
    QByteArray batch;
    QString technician;
    QString pc;
    qint64 atMs = 0;
    // The splicer's name (JobSettings.h); empty where none was known, as in
    // events made before the splicer was named.
    QString splicer;

    // For the local queue: a line of JSON. FromBytes throws EAppError for
    // bytes that are no event.
    QByteArray ToBytes() const;
    static TJobEvent FromBytes(const QByteArray &bytes);
};

// A fresh key for an action, or an event's id.
QByteArray NewJobKey();

// An event of this technician and splicer (JobSettings.h), on this PC, now.
TJobEvent NewJobEvent(JobEventKind kind, const QString &job, const QByteArray &batch);

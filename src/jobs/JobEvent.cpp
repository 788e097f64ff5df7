/*
 * Builds job events and turns them into JSON bytes for the local queue and back. NewJobEvent
 * stamps an event with a fresh id, the time and who and where it was made; the caller adds the
 * point and the record, for which TJobRecordRef::FromFile takes the reference out of a record
 * file. ToBytes and FromBytes must agree on each key and its encoding, since FromBytes reports
 * only broken JSON or an unknown kind and reads other absent fields as empty or 0.
 */
#include "JobEvent.h"

#include "AppError.h"
#include "ArchiveEntry.h"
#include "JobSettings.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUuid>

// These words are stored in the queue, so changing one makes events already queued under it
// unreadable. A kind without a case of its own comes out as "place", so a new kind needs a case
// here and a place in the list of JobEventKindOf.
QString JobEventKindText(JobEventKind kind)
{
    switch (kind) {
    case JobEventKind::Place:
        break;
    case JobEventKind::Move:
        return QStringLiteral("move");
    case JobEventKind::Unplace:
        return QStringLiteral("unplace");
    case JobEventKind::Undo:
        return QStringLiteral("undo");
    }
    return QStringLiteral("place");
}

// Compares with the output of JobEventKindText, so the two cannot drift apart in spelling. The
// match is exact: "Move" gives nullopt.
std::optional<JobEventKind> JobEventKindOf(const QString &text)
{
    for (JobEventKind kind : {JobEventKind::Place, JobEventKind::Move, JobEventKind::Unplace, JobEventKind::Undo})
        if (text == JobEventKindText(kind))
            return kind;
    return std::nullopt;
}

// Key, name and time come from parsing the bytes; the file name is kept just as the caller gave
// it.
TJobRecordRef TJobRecordRef::FromFile(const QByteArray &fileBytes, const QByteArray &fileName)
{
    const TArchiveEntry entry = TArchiveEntry::FromFile(fileBytes, fileName);
    return {entry.recordKey, entry.record.Name, entry.record.DateTime, fileName};
}

namespace {

// Record names and file names are the splicer's and the file system's
// bytes, not always UTF-8.
QString Base64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// An absent key or a value that is not a string gives empty bytes, not an error.
QByteArray FromBase64(const QJsonValue &value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

} // namespace

// The time is written as a decimal string, because a JSON number is commonly held as a double,
// which is exact only up to 2^53. The compact form has no line breaks, and those inside a text are
// escaped, so an event stays on one line.
QByteArray TJobEvent::ToBytes() const
{
    QJsonObject o{{QStringLiteral("id"), Base64(id)},
                  {QStringLiteral("kind"), JobEventKindText(kind)},
                  {QStringLiteral("job"), job},
                  {QStringLiteral("closure"), point.position.closure},
                  {QStringLiteral("tray"), point.position.tray},
                  {QStringLiteral("slot"), point.position.slot},
                  {QStringLiteral("cableA"), point.fibres.cableA},
                  {QStringLiteral("fibreA"), point.fibres.fibreA},
                  {QStringLiteral("cableB"), point.fibres.cableB},
                  {QStringLiteral("fibreB"), point.fibres.fibreB},
                  {QStringLiteral("recordKey"), Base64(record.key)},
                  {QStringLiteral("recordName"), Base64(record.name)},
                  {QStringLiteral("recordDateTime"), Base64(record.dateTime)},
                  {QStringLiteral("recordFile"), Base64(record.fileName)},
                  {QStringLiteral("batch"), Base64(batch)},
                  {QStringLiteral("technician"), technician},
                  {QStringLiteral("pc"), pc},
                  {QStringLiteral("at"), QString::number(atMs)},
                  {QStringLiteral("splicer"), splicer}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

TJobEvent TJobEvent::FromBytes(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    const QJsonObject o = document.object();
    // Looked up before the parse error is checked, which works because a failed parse yields an
    // empty object and so no kind. {"kind":"swap"} parses well but is refused for its kind.
    const std::optional<JobEventKind> kind = JobEventKindOf(o.value(QStringLiteral("kind")).toString());
    if (error.error != QJsonParseError::NoError || !document.isObject() || !kind)
        throw EAppError(QStringLiteral("A job event in the local queue cannot be read (%1)")
                            .arg(error.error != QJsonParseError::NoError ? error.errorString()
                                                                         : QStringLiteral("no kind of event")));
    TJobEvent e;
    e.id = FromBase64(o.value(QStringLiteral("id")));
    e.kind = *kind;
    e.job = o.value(QStringLiteral("job")).toString();
    e.point.position.closure = o.value(QStringLiteral("closure")).toString();
    e.point.position.tray = o.value(QStringLiteral("tray")).toInt();
    e.point.position.slot = o.value(QStringLiteral("slot")).toInt();
    e.point.fibres.cableA = o.value(QStringLiteral("cableA")).toString();
    e.point.fibres.fibreA = o.value(QStringLiteral("fibreA")).toInt();
    e.point.fibres.cableB = o.value(QStringLiteral("cableB")).toString();
    e.point.fibres.fibreB = o.value(QStringLiteral("fibreB")).toInt();
    e.record.key = FromBase64(o.value(QStringLiteral("recordKey")));
    e.record.name = FromBase64(o.value(QStringLiteral("recordName")));
    e.record.dateTime = FromBase64(o.value(QStringLiteral("recordDateTime")));
    e.record.fileName = FromBase64(o.value(QStringLiteral("recordFile")));
    e.batch = FromBase64(o.value(QStringLiteral("batch")));
    e.technician = o.value(QStringLiteral("technician")).toString();
    e.pc = o.value(QStringLiteral("pc")).toString();
    // Must be read as a string, as ToBytes writes it: toString on a JSON number would give an
    // empty text and so a time of 0.
    e.atMs = o.value(QStringLiteral("at")).toString().toLongLong();
    e.splicer = o.value(QStringLiteral("splicer")).toString(); // absent in lines queued before it was kept
    return e;
}

// 16 raw bytes, not text, which is why ToBytes puts ids through Base64.
QByteArray NewJobKey()
{
    return QUuid::createUuid().toRfc4122();
}

// Each call makes a new id, while `batch` is the caller's, so several events can share one. The
// point and the record are left at their defaults for the caller to fill in. The time is in
// milliseconds since 1970 in UTC, so the PC's time zone does not affect it.
TJobEvent NewJobEvent(JobEventKind kind, const QString &job, const QByteArray &batch)
{
    TJobEvent e;
    e.id = NewJobKey();
    e.kind = kind;
    e.job = job;
    e.batch = batch;
    e.technician = JobTechnician();
    e.splicer = JobSplicer();
    e.pc = QSysInfo::machineHostName();
    e.atMs = QDateTime::currentMSecsSinceEpoch();
    return e;
}

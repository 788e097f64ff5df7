/*
 * Changes a job after it was made, and tells what was changed and when. Rename, Retire, SetLimits
 * and SetCustomer share one path: open a transaction, find the job, check or merge the request,
 * pass a TEntry to add, commit. add writes the entry with the values it replaces to
 * job_admin_events and, on SQLite, also applies it to the job and, for new limits, to the results
 * of its placements. LimitsInForce and Cover read those entries back, so what add stores decides
 * what they can tell. UndoLastBatch stands apart: it goes through the job's event ledger, not
 * through add.
 */
#include "JobAdmin.h"

#include "ArchiveJobSource.h"
#include "JobLookup.h"
#include "JobRows.h"
#include "JobSettings.h"
#include "JobStore.h"
#include "UAddrDef.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QSysInfo>

namespace {

// A missing limit is bound as a NULL of type double, not as 0: 0 would be a limit, NULL is none.
QVariant OptionalNumber(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

// Callers go on with the id and name returned here, not with the text they were given. A missing
// job is EJobMissing, a type of its own, so that it can be told from an archive that cannot be
// read.
TFoundJob Found(TArchiveConnection &c, const QString &job)
{
    const std::optional<TFoundJob> found = FindLiveJob(c, job);
    if (!found)
        throw EJobMissing(QStringLiteral("There is no job \"%1\" in %2.").arg(job, c.Where()));
    return *found;
}

// The row is taken to exist, since next() is not checked: pass an id that Found has just returned.
TAcceptanceLimit LimitOf(TArchiveConnection &c, qint64 jobId)
{
    QSqlQuery read = c.Exec(QStringLiteral("SELECT limit_loss, limit_angle FROM jobs WHERE id = ?"), {jobId});
    read.next();
    return {OptionalDouble(read.value(0)), OptionalDouble(read.value(1))};
}

// Every placement of the job judged again by its stored fields (empty for
// a record the archive does not hold: unknown, as TPlacementUpdate judges
// it) and the job's new limits. On a server job_admin_apply does this.
void JudgeAgain(TArchiveConnection &c, qint64 jobId, const TAcceptanceLimit &limit)
{
    // The record key is column 0 and the stored result column 1, so the judged fields begin at 2,
    // the offset given to JudgedRecordOf. A column added before them must move that offset too.
    QSqlQuery read = c.Exec(QStringLiteral("SELECT p.record_key, p.result, %1 FROM job_placements p WHERE p.job_id = ?")
                                .arg(JudgedRecordColumns(QStringLiteral("p"))),
                            {jobId});
    // Changes are collected first and written once the SELECT is finished, so job_placements is
    // not updated while a query is still reading it. Rows whose result stays the same are not
    // written.
    QList<QPair<QByteArray, QString>> changed;
    while (read.next()) {
        const QString result = JudgementWord(JudgeSplice(JudgedRecordOf(read, 2), limit).Result);
        if (result != read.value(1).toString())
            changed.append({read.value(0).toByteArray(), result});
    }
    read.finish();
    QSqlQuery update =
        c.Prepare(QStringLiteral("UPDATE job_placements SET result = ? WHERE job_id = ? AND record_key = ?"));
    for (const auto &[key, result] : changed)
        c.Run(update, {result, jobId, key});
    update.finish();
}

} // namespace

// Needs an open transaction of the caller: the entry, the change to the job and the new results
// must be kept or dropped together. The entry is written first, then applied. Texts the entry
// leaves null are stored as empty texts, not as NULL.
void TJobAdmin::add(qint64 jobId, const TEntry &entry)
{
    // A crew's login may place and read, not this: said so rather than
    // with the server's "permission denied" and a hint at grants to give.
    if (!m_c.IsSqlite()
        && !m_c.Scalar(QStringLiteral("SELECT has_table_privilege('job_admin_events', 'INSERT')")).toBool())
        throw EAppError(QStringLiteral("Renaming, deleting and changing the limits, customer or reference of a job are "
                                       "the office's; %1 may place and read only.")
                            .arg(m_c.Where()));
    // Read before anything is written: these are the old values of the entry, and after the UPDATE
    // below they would be gone.
    QSqlQuery read = m_c.Exec(
        QStringLiteral("SELECT name, limit_loss, limit_angle, customer, reference FROM jobs WHERE id = ?"), {jobId});
    read.next();
    const QString oldName = read.value(0).toString();
    const QVariant oldLoss = read.value(1), oldAngle = read.value(2);
    const QString oldCustomer = read.value(3).toString(), oldReference = read.value(4).toString();
    read.finish();
    // One reading of the clock serves the entry and retired_at_ms, so on SQLite a retired job and
    // its entry carry the same time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // On a server the trigger writes old_* and db_user itself, whatever is
    // sent here.
    m_c.Exec(QStringLiteral("INSERT INTO job_admin_events (job_id, kind, old_name, new_name, old_limit_loss, "
                            "old_limit_angle, limit_loss, limit_angle, changed_by, changed_pc, changed_at_ms, "
                            "customer, reference, old_customer, old_reference) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             {jobId, entry.kind, oldName, entry.newName.isNull() ? QStringLiteral("") : entry.newName,
              oldLoss.isNull() ? QVariant(QMetaType::fromType<double>()) : oldLoss,
              oldAngle.isNull() ? QVariant(QMetaType::fromType<double>()) : oldAngle,
              OptionalNumber(entry.limit.loss), OptionalNumber(entry.limit.cleaveAngle), JobTechnician(),
              QSysInfo::machineHostName(), now, entry.customer.isNull() ? QStringLiteral("") : entry.customer,
              entry.reference.isNull() ? QStringLiteral("") : entry.reference, oldCustomer, oldReference});
    // On a server the INSERT is all that is sent; applying the entry is the database's work there.
    if (!m_c.IsSqlite())
        return;
    // The last branch takes whatever kind is not named before it as a change of limits. A new kind
    // needs a branch of its own: falling through with an empty limit would set both limits to NULL
    // and judge every placement by none.
    if (entry.kind == QLatin1String("rename")) {
        m_c.Exec(QStringLiteral("UPDATE jobs SET name = ? WHERE id = ?"), {entry.newName, jobId});
    } else if (entry.kind == QLatin1String("retire")) {
        // The row stays in jobs, marked with the time, so the entries that refer to its id still
        // have their job.
        m_c.Exec(QStringLiteral("UPDATE jobs SET retired_at_ms = ? WHERE id = ?"), {now, jobId});
    } else if (entry.kind == QLatin1String("customer")) {
        // Both columns are written whatever was asked for, so the entry must carry the kept value
        // as well as the new one; SetCustomer fills in both.
        m_c.Exec(QStringLiteral("UPDATE jobs SET customer = ?, reference = ? WHERE id = ?"),
                 {entry.customer.isNull() ? QStringLiteral("") : entry.customer,
                  entry.reference.isNull() ? QStringLiteral("") : entry.reference, jobId});
    } else {
        m_c.Exec(QStringLiteral("UPDATE jobs SET limit_loss = ?, limit_angle = ? WHERE id = ?"),
                 {OptionalNumber(entry.limit.loss), OptionalNumber(entry.limit.cleaveAngle), jobId});
        // The results are stored with the placements, so they would still show the old limits if
        // they were not judged again here.
        JudgeAgain(m_c, jobId, entry.limit);
    }
}

// Returns the old name, which found still holds after the change. The new name is checked before
// the transaction is opened, so an unusable one costs no access to the archive.
QString TJobAdmin::Rename(const QString &job, const QString &newName)
{
    CheckJobName(QStringLiteral("job"), newName);
    TArchiveTransaction transaction(m_c);
    const TFoundJob found = Found(m_c, job);
    // Compared with case: "Span A" to "Span A" is refused and leaves no entry, while "Span A" to
    // "span a" goes on.
    if (found.name == newName)
        throw EAppError(QStringLiteral("The job \"%1\" in %2 is named so already.").arg(newName, m_c.Where()));
    // The job itself may take its own name in another case.
    if (const std::optional<QString> alike = LiveJobNamedLike(m_c, newName, found.id))
        throw EAppError(QStringLiteral("There is a job \"%1\" in %2 already; the job \"%3\" was not renamed.")
                            .arg(*alike, m_c.Where(), found.name));
    // The limits and the customer stay empty in this entry, so in job_admin_events those columns
    // mean something only together with the kind.
    add(found.id, TEntry{QStringLiteral("rename"), newName, {}});
    transaction.Commit();
    return found.name;
}

// The throw for a job in use leaves before add and Commit, so neither an entry nor a mark on the
// job is kept.
QString TJobAdmin::Retire(const QString &job)
{
    TArchiveTransaction transaction(m_c);
    const TFoundJob found = Found(m_c, job);
    // Counts what is placed now, from job_placements. Records that were placed once and unplaced
    // since do not hold the job back.
    const qint64 placed =
        m_c.Scalar(QStringLiteral("SELECT COUNT(*) FROM job_placements WHERE job_id = ?"), {found.id}).toLongLong();
    if (placed > 0)
        throw EAppError(QStringLiteral("The job \"%1\" in %2 has %3 placed in it; it was not deleted. Unplace them "
                                       "first, or undo what placed them.")
                            .arg(found.name, m_c.Where(), Counted(placed, "record", "records")));
    add(found.id, TEntry{QStringLiteral("retire"), {}, {}});
    transaction.Commit();
    return found.name;
}

TJobLimitChange TJobAdmin::SetLimits(const QString &job, const TLimitEdit &loss, const TLimitEdit &angle)
{
    TArchiveTransaction transaction(m_c);
    const TFoundJob found = Found(m_c, job);
    TJobLimitChange change;
    change.before = LimitOf(m_c, found.id);
    change.after = change.before;
    // This tests the outer optional, whether an edit was given at all; the inner one is copied as
    // it is, so an empty one removes the limit.
    if (loss)
        change.after.loss = *loss;
    if (angle)
        change.after.cleaveAngle = *angle;
    // These three are for the caller's answer. add takes technician, PC and time for the entry by
    // itself.
    change.by = JobTechnician();
    change.pc = QSysInfo::machineHostName();
    change.atMs = QDateTime::currentMSecsSinceEpoch();
    // An entry is written even when the limits come out as they were, and LimitsInForce then
    // counts from it.
    add(found.id, TEntry{QStringLiteral("limit"), {}, change.after});
    transaction.Commit();
    return change;
}

// The limits themselves come from the job's row; the entries add just who, when and what was
// before. A job without a limit entry is answered from its creation instead.
TJobLimitChange TJobAdmin::LimitsInForce(const QString &job)
{
    const TFoundJob found = Found(m_c, job);
    TJobLimitChange change;
    change.after = LimitOf(m_c, found.id);
    // The latest is chosen by id, not by changed_at_ms, so a PC whose clock is wrong does not
    // change which entry counts as last.
    QSqlQuery read = m_c.Exec(QStringLiteral("SELECT old_limit_loss, old_limit_angle, changed_by, changed_pc, "
                                             "changed_at_ms FROM job_admin_events WHERE job_id = ? AND kind = 'limit' "
                                             "ORDER BY id DESC LIMIT 1"),
                              {found.id});
    if (read.next()) {
        change.before = {OptionalDouble(read.value(0)), OptionalDouble(read.value(1))};
        change.by = read.value(2).toString();
        change.pc = read.value(3).toString();
        change.atMs = read.value(4).toLongLong();
        return change;
    }
    read.finish();
    QSqlQuery made = m_c.Exec(QStringLiteral("SELECT created_by, created_pc, created_at_ms FROM jobs WHERE id = ?"),
                              {found.id});
    made.next();
    // Without a change there is no earlier value, so before repeats after; madeWithJob tells this
    // from an entry that changed nothing.
    change.before = change.after;
    change.by = made.value(0).toString();
    change.pc = made.value(1).toString();
    change.atMs = made.value(2).toLongLong();
    change.madeWithJob = true;
    return change;
}

// nullopt and an empty text differ: with reference "PO-4711" stored, nullopt keeps it and ""
// clears it.
TJobCustomerChange TJobAdmin::SetCustomer(const QString &job, const std::optional<QString> &customer,
                                          const std::optional<QString> &reference)
{
    TArchiveTransaction transaction(m_c);
    const TFoundJob found = Found(m_c, job);
    // The old values are needed here to fill in what is not given; add reads them once more for
    // the entry.
    QSqlQuery read = m_c.Exec(QStringLiteral("SELECT customer, reference FROM jobs WHERE id = ?"), {found.id});
    read.next();
    TJobCustomerChange change;
    change.oldCustomer = read.value(0).toString();
    change.oldReference = read.value(1).toString();
    read.finish();
    // Only a given text is trimmed, "  North " to "North"; a kept one goes back exactly as it was
    // stored.
    change.customer = customer ? customer->trimmed() : change.oldCustomer;
    change.reference = reference ? reference->trimmed() : change.oldReference;
    TEntry entry{QStringLiteral("customer"), {}, {}, change.customer, change.reference};
    add(found.id, entry);
    transaction.Commit();
    return change;
}

// Reads the job's row once for the single fields, then its limit entries, oldest first.
TJobCover TJobAdmin::Cover(const QString &job)
{
    const TFoundJob found = Found(m_c, job);
    TJobCover cover;
    QSqlQuery read = m_c.Exec(QStringLiteral("SELECT customer, reference, plan_file_name, plan_file_modified_ms, "
                                             "plan_file_sha256 FROM jobs WHERE id = ?"),
                              {found.id});
    read.next();
    cover.customer = read.value(0).toString();
    cover.reference = read.value(1).toString();
    cover.plan.name = read.value(2).toString();
    // A NULL time stays unset; toLongLong would turn it into 0, a date in 1970.
    if (!read.value(3).isNull())
        cover.plan.modifiedMs = read.value(3).toLongLong();
    cover.plan.sha256Hex = read.value(4).toByteArray();
    read.finish();
    QSqlQuery changes = m_c.Exec(QStringLiteral("SELECT old_limit_loss, old_limit_angle, limit_loss, limit_angle, "
                                                "changed_by, changed_at_ms FROM job_admin_events "
                                                "WHERE job_id = ? AND kind = 'limit' ORDER BY id"),
                                 {found.id});
    const QString ownLimits = QStringLiteral("the records' own limits");
    // Each entry holds both its old and its new limits, so every line is made from one row without
    // looking at its neighbours. The time is shown on this PC's clock, and " by ..." is left out
    // when no name was kept.
    while (changes.next()) {
        const TAcceptanceLimit before{OptionalDouble(changes.value(0)), OptionalDouble(changes.value(1))};
        const TAcceptanceLimit after{OptionalDouble(changes.value(2)), OptionalDouble(changes.value(3))};
        const QString by = changes.value(4).toString();
        cover.limitChanges << QStringLiteral("%1%2: %3 (was %4)")
                                  .arg(QDateTime::fromMSecsSinceEpoch(changes.value(5).toLongLong())
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                                       by.isEmpty() ? QString() : QStringLiteral(" by %1").arg(by),
                                       AcceptanceLimitText(after, ownLimits), AcceptanceLimitText(before, ownLimits));
    }
    return cover;
}

// Nothing is deleted here: the batch is picked from the job's events, and one more event that
// names its key is stored. As the undo is an event itself, the next call sees it when it reads
// them.
std::optional<TJobBatch> TJobAdmin::UndoLastBatch(const QString &job)
{
    const QString name = Found(m_c, job).name;
    const std::optional<TJobBatch> batch = LastUndoableBatch(TArchiveJobSource(m_c).Events(name));
    if (!batch)
        return std::nullopt;
    const TJobEvent undo = NewJobEvent(JobEventKind::Undo, name, batch->key);
    const QList<TStored> stored = StoreJobEvents(m_c, {undo.ToBytes()});
    // A refusal comes back as an outcome in the list, not as an exception, so without this test
    // the caller would be told of an undo that was not stored. An empty list counts as refused,
    // without a reason.
    if (stored.isEmpty() || stored.first().outcome == StoreOutcome::Refused)
        throw EAppError(QStringLiteral("The undo of %1 in the job \"%2\" was refused by %3: %4")
                            .arg(BatchText(*batch), name, m_c.Where(),
                                 stored.isEmpty() ? QString() : stored.first().reason));
    return batch;
}

// With no name kept, the two forms end as "since the job was made, 2024-05-01 10:05" and "since
// 2024-05-01 10:05, set".
QString LimitsSinceText(const TJobLimitChange &change)
{
    const QString when =
        QDateTime::fromMSecsSinceEpoch(change.atMs).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const QString by = change.by.isEmpty() ? QString() : QStringLiteral(" by %1").arg(change.by);
    return change.madeWithJob ? QStringLiteral("since the job was made, %1%2").arg(when, by)
                              : QStringLiteral("since %1, set%2").arg(when, by);
}

QString CustomerText(const QString &customer, const QString &reference)
{
    return QStringLiteral("%1, %2")
        .arg(customer.isEmpty() ? QStringLiteral("no customer") : QStringLiteral("customer %1").arg(customer),
             reference.isEmpty() ? QStringLiteral("no reference") : QStringLiteral("reference %1").arg(reference));
}

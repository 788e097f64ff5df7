/*
 * Writes what is known of a job's cables and closures, and deletes closures and trays that are no
 * longer used. The Describe methods open a transaction and let the Apply methods do the work for a
 * job that must already have the named rows; with makeMissing, the Apply methods insert them too.
 * The Delete methods open a transaction, take the job's lock, check that the row exists and is
 * unused, and only then delete. An error thrown on the way leaves before Commit, so a list of
 * changes is kept as a whole or not at all.
 */
#include "JobDescriptionStore.h"

#include "ArchiveLedgerTriggers.h"
#include "JobNames.h"
#include "JobRows.h"
#include "JobStore.h"
#include "UAddrDef.h"

#include <QSqlQuery>

namespace {

QString At(int line)
{
    return line > 0 ? QStringLiteral("line %1: ").arg(line) : QString();
}

// Qt binds a null text as SQL NULL; the columns hold empty texts instead.
QString NotNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("") : text;
}

QVariant OptionalNumber(const std::optional<double> &value)
{
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<double>());
}

} // namespace

// One transaction spans the list: if the third cable is refused, the first two are not kept
// either.
void TJobDescriptionStore::DescribeCables(const QString &job, const QList<TCableChange> &changes)
{
    TArchiveTransaction transaction(m_c);
    ApplyCables(TJobStore(m_c).JobId(job), job, changes, false);
    transaction.Commit();
}

// Passing false means a mistyped closure name is an error here, not a new closure.
void TJobDescriptionStore::DescribeClosures(const QString &job, const QList<TClosureChange> &changes)
{
    TArchiveTransaction transaction(m_c);
    ApplyClosures(TJobStore(m_c).JobId(job), job, changes, false);
    transaction.Commit();
}

// For each change: read the row, lay the given values over it, check the result, write the whole
// row. A later change of the same cable therefore builds on the earlier one. Opens no transaction,
// so the caller must have one. Returns how many cables were inserted.
int TJobDescriptionStore::ApplyCables(qint64 jobId, const QString &job, const QList<TCableChange> &changes,
                                      bool makeMissing)
{
    int made = 0;
    for (const TCableChange &change : changes) {
        CheckJobName(QStringLiteral("cable"), change.name);
        QSqlQuery read = m_c.Exec(QStringLiteral("SELECT fibre_count, fibres_per_tube, colour_scheme, colours, cable_type, "
                                                 "maker, fibre_count_set, a_end FROM job_cables WHERE job_id = ? AND name = ?"),
                                  {jobId, change.name});
        // A cable that is not there yet starts from the defaults of TJobCable and then passes the
        // same checks as one that is.
        TJobCable cable;
        cable.name = change.name;
        const bool exists = read.next();
        if (exists) {
            cable.fibreCount = read.value(0).toInt();
            cable.fibresPerTube = read.value(1).toInt();
            cable.scheme = ColourSchemeOf(read.value(2).toString()).value_or(ColourScheme::Tia598);
            cable.colours = ColourTableOf(read.value(3).toString());
            cable.type = read.value(4).toString();
            cable.maker = read.value(5).toString();
            cable.fibreCountSet = read.value(6).toInt() != 0;
            cable.aEnd = read.value(7).toString();
        }
        // Closed before the row is written below.
        read.finish();
        if (!exists && !makeMissing)
            throw EAppError(QStringLiteral("%1The job %2 has no cable \"%3\" (a plan makes the cables it names).")
                                .arg(At(change.line), job, change.name));
        if (change.fibres) {
            cable.fibreCount = *change.fibres;
            // Marks the count as given by someone; no change here takes the mark away again.
            cable.fibreCountSet = true;
        }
        if (change.fibresPerTube)
            cable.fibresPerTube = *change.fibresPerTube;
        if (change.scheme) {
            cable.scheme = *change.scheme;
            // A colour table belongs to the Custom scheme alone, so choosing another empties it.
            // Colours that come without a scheme are not looked at, and the stored table stays.
            cable.colours = change.scheme == ColourScheme::Custom ? change.colours : QList<TNamedColour>{};
        }
        if (change.type)
            cable.type = *change.type;
        if (change.maker)
            cable.maker = *change.maker;
        // The traces' directions follow when they are read (ReadJobOtdr):
        // nothing of them is written here.
        if (change.aEnd)
            cable.aEnd = change.aEnd->trimmed();

        const QString at = At(change.line);
        // The checks look at the merged cable, not at the change, so values that are fine one by
        // one but not together are caught as well.
        if (cable.fibreCount < 1 || cable.fibreCount > kMaxCableFibres)
            throw EAppError(QStringLiteral("%1The cable %2 cannot have %3 fibres: from 1 to %4.")
                                .arg(at, cable.name).arg(cable.fibreCount).arg(kMaxCableFibres));
        if (!IsFibresPerTube(cable.fibresPerTube))
            throw EAppError(QStringLiteral("%1The cable %2 cannot have %3 fibres a tube: 6, 8, 12 or 24.")
                                .arg(at, cable.name).arg(cable.fibresPerTube));
        // For example, a stored table of 8 colours and a change that only raises the tube to 12
        // fibres are refused: 8 is fewer than 12.
        if (cable.scheme == ColourScheme::Custom && cable.colours.size() < cable.fibresPerTube)
            throw EAppError(QStringLiteral("%1The colour table of the cable %2 names %3, fewer than the %4 fibres of a tube.")
                                .arg(at, cable.name, Counted(cable.colours.size(), "colour", "colours"))
                                .arg(cable.fibresPerTube));
        // Only a given count can cut off fibres the plan uses, so the plan is searched only then.
        // The CASE names the side that goes beyond: with a count of 24 and a row joining fibre 12
        // of this cable (side a) to its fibre 30 (side b), the first test fails and 30 is
        // reported.
        if (change.fibres) {
            // The plan may not name a fibre the cable does not have.
            QSqlQuery beyond = m_c.Exec(
                QStringLiteral("SELECT closure, tray, slot, CASE WHEN cable_a = ? AND fibre_a > ? THEN fibre_a ELSE fibre_b "
                               "END FROM job_plan WHERE job_id = ? AND ((cable_a = ? AND fibre_a > ?) OR (cable_b = ? AND "
                               "fibre_b > ?)) LIMIT 1"),
                {cable.name, cable.fibreCount, jobId, cable.name, cable.fibreCount, cable.name, cable.fibreCount});
            if (beyond.next())
                throw EAppError(QStringLiteral("%1The cable %2 cannot have %3 fibres: the plan of the job %4 names its "
                                               "fibre %5 at %6.")
                                    .arg(at, cable.name)
                                    .arg(cable.fibreCount)
                                    .arg(job)
                                    .arg(beyond.value(3).toInt())
                                    .arg(TJobPosition{beyond.value(0).toString(), beyond.value(1).toInt(),
                                                      beyond.value(2).toInt()}
                                             .Text()));
        }
        // One list serves both statements, so its order is fixed: the eight columns first, then
        // job id and name, which are the WHERE of the UPDATE and the last two columns of the
        // INSERT.
        const QVariantList values{cable.fibreCount, cable.fibresPerTube, ColourSchemeText(cable.scheme),
                                  NotNull(ColourTableText(cable.colours)), cable.type.isNull() ? QStringLiteral("") : cable.type,
                                  cable.maker.isNull() ? QStringLiteral("") : cable.maker, cable.fibreCountSet ? 1 : 0,
                                  NotNull(cable.aEnd), jobId, cable.name};
        if (exists) {
            m_c.Exec(QStringLiteral("UPDATE job_cables SET fibre_count = ?, fibres_per_tube = ?, colour_scheme = ?, "
                                    "colours = ?, cable_type = ?, maker = ?, fibre_count_set = ?, a_end = ? "
                                    "WHERE job_id = ? AND name = ?"),
                     values);
        } else {
            m_c.Exec(QStringLiteral("INSERT INTO job_cables (fibre_count, fibres_per_tube, colour_scheme, colours, "
                                    "cable_type, maker, fibre_count_set, a_end, job_id, name) VALUES (?, ?, ?, ?, ?, ?, ?, "
                                    "?, ?, ?)"),
                     values);
            ++made;
        }
    }
    return made;
}

// Unlike ApplyCables this writes only the columns a change gives, so the others need not be read
// first. The row is made sure of before that, because the UPDATE would quietly change nothing if
// it were missing. Needs the caller's transaction as well.
int TJobDescriptionStore::ApplyClosures(qint64 jobId, const QString &job, const QList<TClosureChange> &changes,
                                        bool makeMissing)
{
    int made = 0;
    for (const TClosureChange &change : changes) {
        CheckJobName(QStringLiteral("closure"), change.name);
        // Coordinates given without values are not checked: they clear both columns.
        if (change.coordinatesGiven && change.latitude && change.longitude) {
            try {
                CheckCoordinates(*change.latitude, *change.longitude);
            } catch (const EAppError &error) {
                // The check knows only the numbers, so the line and the closure's name are added
                // to its message here.
                throw EAppError(At(change.line) + QStringLiteral("closure %1: %2").arg(change.name, error.message()));
            }
        }
        // Made when missing (on a server also what a placement's trigger
        // does, so both may race to it: the second does nothing).
        if (!m_c.Scalar(QStringLiteral("SELECT 1 FROM job_closures WHERE job_id = ? AND name = ?"), {jobId, change.name})
                 .isValid()) {
            if (!makeMissing)
                throw EAppError(QStringLiteral("%1The job %2 has no closure \"%3\" (a plan makes the closures it names).")
                                    .arg(At(change.line), job, change.name));
            // A new closure starts with an empty location; whatever else the change gives is
            // written by the UPDATE below.
            m_c.Exec(QStringLiteral("INSERT INTO job_closures (job_id, name, location) VALUES (?, ?, '') "
                                    "ON CONFLICT DO NOTHING"),
                     {jobId, change.name});
            ++made;
        }
        // The two lists grow in step, one "column = ?" for each value. A change of location and
        // make gives "location = ?, make = ?" with the two texts, followed by job id and name.
        QStringList assignments;
        QVariantList values;
        const auto set = [&](const char *column, const QVariant &value) {
            assignments << QStringLiteral("%1 = ?").arg(QLatin1String(column));
            values << value;
        };
        if (change.location)
            set("location", *change.location);
        if (change.make)
            set("make", *change.make);
        if (change.model)
            set("model", *change.model);
        if (change.coordinatesGiven) {
            set("latitude", OptionalNumber(change.latitude));
            set("longitude", OptionalNumber(change.longitude));
        }
        if (change.distanceGiven)
            set("distance_m", OptionalNumber(change.distanceM));
        // Without a column the statement would read "SET  WHERE", which is no SQL. A closure made
        // just above is kept all the same.
        if (assignments.isEmpty())
            continue;
        // Added last, as the WHERE comes after the assignments.
        values << jobId << change.name;
        m_c.Exec(QStringLiteral("UPDATE job_closures SET %1 WHERE job_id = ? AND name = ?").arg(assignments.join(QStringLiteral(", "))),
                 values);
    }
    return made;
}

// Call it inside a transaction and before RefuseWhileUsed: the lock lasts until that transaction
// ends. The lock takes a 32-bit number, so the id is folded into that range: 5 stays 5, 2147483650
// becomes 3. Two jobs that fold to the same number merely wait for each other.
void TJobDescriptionStore::LockJob(qint64 jobId)
{
    // What a placement's trigger takes on a server: no event can place a
    // record in the closure between the check and the delete. (SQLite's
    // write transaction is such a lock already.)
    if (!m_c.IsSqlite())
        m_c.Exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1, CAST(? AS INTEGER))").arg(kJobLedgerLockClass),
                 {static_cast<int>(jobId % 2147483647)});
}

// Returns only when neither a placement nor a plan row uses the place. Without a tray the whole
// closure is meant, with all its trays.
void TJobDescriptionStore::RefuseWhileUsed(qint64 jobId, const QString &job, const QString &closure, std::optional<int> tray)
{
    const QString where = tray ? QStringLiteral("tray %1 of closure %2").arg(*tray).arg(closure)
                               : QStringLiteral("closure %1").arg(closure);
    // The same condition and values go into all three queries, so they must fit job_placements and
    // job_plan alike: both have job_id, closure and tray.
    QString filter = QStringLiteral("job_id = ? AND closure = ?");
    QVariantList values{jobId, closure};
    if (tray) {
        filter += QStringLiteral(" AND tray = ?");
        values << *tray;
    }
    const qint64 placed = m_c.Scalar(QStringLiteral("SELECT COUNT(*) FROM job_placements WHERE %1").arg(filter), values).toLongLong();
    if (placed > 0) {
        QSqlQuery some = m_c.Exec(QStringLiteral("SELECT tray, slot, record_file_name FROM job_placements WHERE %1 "
                                                 "ORDER BY tray, slot LIMIT 5")
                                      .arg(filter),
                                  values);
        QStringList named;
        while (some.next())
            named << QStringLiteral("%1 %2").arg(TJobPosition{closure, some.value(0).toInt(), some.value(1).toInt()}.Text(),
                                                 QString::fromUtf8(some.value(2).toByteArray()));
        // At most five records are named and the rest counted: of 8 placed, five are listed, then
        // "and 3 more".
        if (placed > named.size())
            named << QStringLiteral("and %1 more").arg(placed - named.size());
        throw EAppError(QStringLiteral("The %1 of the job %2 holds %3: %4. Unplace them first (job unplace); nothing "
                                       "was deleted.")
                            .arg(where, job, Counted(placed, "placed record", "placed records"),
                                 named.join(QStringLiteral(", "))));
    }
    // Asked after the placements, so a place that is both filled and planned is reported by its
    // records first.
    const qint64 planned = m_c.Scalar(QStringLiteral("SELECT COUNT(*) FROM job_plan WHERE %1").arg(filter), values).toLongLong();
    if (planned > 0)
        throw EAppError(QStringLiteral("The plan of the job %1 has %2 at the %3. Import a plan without them first; "
                                       "nothing was deleted.")
                            .arg(job, Counted(planned, "row", "rows"), where));
}

// The lock comes before the checks, so what they find still holds when the rows are deleted.
void TJobDescriptionStore::DeleteClosure(const QString &job, const QString &closure)
{
    TArchiveTransaction transaction(m_c);
    const qint64 jobId = TJobStore(m_c).JobId(job);
    LockJob(jobId);
    // A DELETE that matches no row is no error in SQL, so a wrong name has to be caught here.
    if (!m_c.Scalar(QStringLiteral("SELECT 1 FROM job_closures WHERE job_id = ? AND name = ?"), {jobId, closure}).isValid())
        throw EAppError(QStringLiteral("The job %1 has no closure \"%2\" in %3.").arg(job, ShortQuote(closure), m_c.Where()));
    RefuseWhileUsed(jobId, job, closure, std::nullopt);
    // The trays refer to the closure by its name and go with it; left behind, they would turn up
    // again under a new closure of that name.
    m_c.Exec(QStringLiteral("DELETE FROM job_trays WHERE job_id = ? AND closure = ?"), {jobId, closure});
    m_c.Exec(QStringLiteral("DELETE FROM job_closures WHERE job_id = ? AND name = ?"), {jobId, closure});
    transaction.Commit();
}

// The closure itself stays, even when this was its last tray.
void TJobDescriptionStore::DeleteTray(const QString &job, const QString &closure, int tray)
{
    TArchiveTransaction transaction(m_c);
    const qint64 jobId = TJobStore(m_c).JobId(job);
    LockJob(jobId);
    if (!m_c.Scalar(QStringLiteral("SELECT 1 FROM job_trays WHERE job_id = ? AND closure = ? AND number = ?"),
                    {jobId, closure, tray})
             .isValid())
        throw EAppError(QStringLiteral("The closure %1 of the job %2 has no tray %3 in %4.")
                            .arg(ShortQuote(closure), job)
                            .arg(tray)
                            .arg(m_c.Where()));
    // With the tray given, records and plan rows in the closure's other trays do not stand in the
    // way.
    RefuseWhileUsed(jobId, job, closure, tray);
    m_c.Exec(QStringLiteral("DELETE FROM job_trays WHERE job_id = ? AND closure = ? AND number = ?"), {jobId, closure, tray});
    transaction.Commit();
}

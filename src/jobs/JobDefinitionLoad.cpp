/*
 * Gets a job's definition from the archive and, when that is a server, keeps a copy in the local
 * file to fall back on. LoadJobDefinition tries the archive first; on success KeepCopy stores the
 * definition as JSON in job_cache, and on failure KeptCopy reads it back. The two JSON functions
 * are a pair: cables, closures and plan rows are written as arrays without field names, so both
 * must agree on the place of every value.
 */
#include "JobDefinitionLoad.h"

#include "Archive.h"
#include "ArchiveJobSource.h"
#include "ArchiveSchema.h"
#include "JobStore.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

namespace {

// No value becomes JSON null, which OptionalNumber reads back as nullopt, so an unset limit does
// not return as 0.
QJsonValue Number(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue();
}

// Null, text and an element beyond the array's end all count as no value.
std::optional<double> OptionalNumber(const QJsonValue &value)
{
    return value.isDouble() ? std::optional<double>(value.toDouble()) : std::nullopt;
}

// Failing to keep the copy is swallowed, so this never spoils a read that worked. The schema is
// prepared first, as the local file may not have job_cache yet.
void KeepCopy(const TArchiveSettings &settings, const TJobDefinition &job)
{
    try {
        TArchiveConnection local = TArchiveConnection::Local(settings);
        PrepareArchiveSchema(local);
        local.Exec(QStringLiteral("INSERT OR REPLACE INTO job_cache (name, definition, read_at_ms) VALUES (?, ?, ?)"),
                   {job.name, JobDefinitionToJson(job), QDateTime::currentMSecsSinceEpoch()});
    } catch (const EAppError &) {
        // Only a copy: the job was read, and placing goes on without one.
    }
}

// readAt is set only when a copy is found. nullopt means no copy; a copy that cannot be parsed
// throws instead.
std::optional<TJobDefinition> KeptCopy(const TArchiveSettings &settings, const QString &job, QDateTime *readAt)
{
    TArchiveConnection local = TArchiveConnection::Local(settings);
    PrepareArchiveSchema(local);
    QSqlQuery query = local.Exec(QStringLiteral("SELECT definition, read_at_ms FROM job_cache WHERE name = ?"), {job});
    if (!query.next())
        return std::nullopt;
    *readAt = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong());
    return JobDefinitionFromJson(query.value(0).toByteArray());
}

} // namespace

QByteArray JobDefinitionToJson(const TJobDefinition &job)
{
    QJsonArray cables, closures, plan;
    // The order is the format: a new field goes at the end, or copies already kept would be read
    // with their values shifted.
    for (const TJobCable &c : job.cables)
        cables.append(QJsonArray{c.name, c.fibreCount, c.fibresPerTube, ColourSchemeText(c.scheme),
                                 ColourTableText(c.colours), c.type, c.maker, c.fibreCountSet, c.aEnd});
    for (const TJobClosure &c : job.closures) {
        QJsonArray trays;
        for (const TJobTray &t : c.trays)
            trays.append(QJsonArray{t.number, t.capacity});
        closures.append(QJsonArray{c.name, c.location, trays, Number(c.latitude), Number(c.longitude), c.make,
                                   c.model, Number(c.distanceM)});
    }
    for (const TPlanRow &r : job.plan)
        plan.append(QJsonArray{r.position.closure, r.position.tray, r.position.slot, r.fibres.cableA, r.fibres.fibreA,
                               r.fibres.cableB, r.fibres.fibreB, PlanTypeText(r.type)});
    const QJsonObject o{{QStringLiteral("name"), job.name},
                        {QStringLiteral("limitLoss"), Number(job.limit.loss)},
                        {QStringLiteral("limitAngle"), Number(job.limit.cleaveAngle)},
                        {QStringLiteral("cables"), cables},
                        {QStringLiteral("closures"), closures},
                        {QStringLiteral("plan"), plan}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Apart from JSON that is no object, nothing is refused: a missing or mistyped value becomes an
// empty text, 0, false or nullopt.
TJobDefinition JobDefinitionFromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        throw EAppError(QStringLiteral("The copy of a job kept on this PC cannot be read."));
    const QJsonObject o = document.object();
    TJobDefinition job;
    job.name = o.value(QStringLiteral("name")).toString();
    job.limit = {OptionalNumber(o.value(QStringLiteral("limitLoss"))), OptionalNumber(o.value(QStringLiteral("limitAngle")))};
    for (const QJsonValue &v : o.value(QStringLiteral("cables")).toArray()) {
        const QJsonArray c = v.toArray();
        // An unknown scheme word falls back to Tia598, as it does when ApplyCables reads the
        // table.
        TJobCable cable{c.at(0).toString(), c.at(1).toInt(), c.at(2).toInt(),
                        ColourSchemeOf(c.at(3).toString()).value_or(ColourScheme::Tia598)};
        // A copy kept by an older program has no descriptions: they stay empty.
        cable.colours = ColourTableOf(c.at(4).toString());
        cable.type = c.at(5).toString();
        cable.maker = c.at(6).toString();
        cable.fibreCountSet = c.at(7).toBool();
        cable.aEnd = c.at(8).toString();
        job.cables.append(std::move(cable));
    }
    for (const QJsonValue &v : o.value(QStringLiteral("closures")).toArray()) {
        const QJsonArray c = v.toArray();
        TJobClosure closure{c.at(0).toString(), c.at(1).toString(), {}};
        for (const QJsonValue &t : c.at(2).toArray())
            closure.trays.append(TJobTray{t.toArray().at(0).toInt(), t.toArray().at(1).toInt()});
        // An array kept with only three elements gives no coordinates and no distance, as reading
        // past the end yields an undefined value.
        closure.latitude = OptionalNumber(c.at(3));
        closure.longitude = OptionalNumber(c.at(4));
        closure.make = c.at(5).toString();
        closure.model = c.at(6).toString();
        closure.distanceM = OptionalNumber(c.at(7));
        job.closures.append(closure);
    }
    for (const QJsonValue &v : o.value(QStringLiteral("plan")).toArray()) {
        const QJsonArray r = v.toArray();
        job.plan.append(TPlanRow{{r.at(0).toString(), r.at(1).toInt(), r.at(2).toInt()},
                                 {r.at(3).toString(), r.at(4).toInt(), r.at(5).toString(), r.at(6).toInt()},
                                 PlanTypeOf(r.at(7).toString()).value_or(PlanType::Splice)});
    }
    // Comes last, when cables, closures and plan are complete.
    job.Index();
    return job;
}

// note is cleared first, so an old message of the caller's does not outlive a read that worked.
TJobDefinition LoadJobDefinition(const TArchiveSettings &settings, const QString &job, QString *note)
{
    if (note)
        note->clear();
    try {
        TArchive archive(settings);
        TJobDefinition definition = TArchiveJobSource(archive.Connection()).Definition(job);
        // A SQLite archive is not copied, and below its errors go straight to the caller.
        if (settings.backend == ArchiveBackend::PostgreSql)
            KeepCopy(settings, definition);
        return definition;
    } catch (const EJobMissing &) {
        // Must stand before the EAppError handler: here the archive did answer, and the kept copy
        // of a job that is gone must not be used in its place.
        throw;
    } catch (const EAppError &error) {
        if (settings.backend != ArchiveBackend::PostgreSql)
            throw;
        QDateTime readAt;
        const std::optional<TJobDefinition> copy = KeptCopy(settings, job, &readAt);
        // The server's error leads the message, since it is the cause; the missing copy is just
        // why there was no way round it.
        if (!copy)
            throw EAppError(QStringLiteral("%1\nThis PC keeps no copy of the job \"%2\" to place records by.")
                                .arg(error.message(), job));
        if (note)
            *note = QStringLiteral("%1\nThe copy of the job \"%2\" read on %3 is used; the placements wait for the "
                                   "archive with the records.")
                        .arg(error.message(), job, readAt.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        return *copy;
    }
}

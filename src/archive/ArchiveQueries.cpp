// The records table's questions, answered by the database: only the rows of
// one page and a few sums ever leave it, so a million records stay quick.
#include "Archive.h"

#include "ArchiveSchema.h"

#include <QHash>
#include <QMap>
#include <QSqlQuery>

#include <algorithm>
#include <limits>
#include <cmath>

namespace {

struct TWhere
{
    QString sql; // " WHERE ..." or empty
    QVariantList values;

    // The same condition and one more.
    TWhere And(const QString &condition) const
    {
        TWhere more = *this;
        more.sql += (sql.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + condition;
        return more;
    }
};

// LIKE with "!" as the escape character, so "%", "_" and "!" typed by the
// user are matched as themselves.
QString LikeContaining(const QString &text)
{
    QString escaped;
    for (const QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('!'))
            escaped += QLatin1Char('!');
        escaped += c;
    }
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

TWhere BuildWhere(const TReportFilter &filter)
{
    TWhere where;
    QStringList parts;
    if (!filter.text.isEmpty()) {
        parts << QStringLiteral("(file_search LIKE ? ESCAPE '!' OR fiber_type_search LIKE ? ESCAPE '!')");
        const QString pattern = LikeContaining(ArchiveSearchKey(filter.text));
        where.values << pattern << pattern;
    }
    if (filter.from) {
        parts << QStringLiteral("recorded_at_ms >= ?");
        where.values << filter.from->toMSecsSinceEpoch();
    }
    if (filter.to) {
        parts << QStringLiteral("recorded_at_ms <= ?");
        where.values << filter.to->toMSecsSinceEpoch();
    }
    if (!filter.fiberType.isEmpty()) {
        parts << QStringLiteral("fiber_type_key = ?");
        where.values << FiberTypeKey(filter.fiberType);
    }
    if (filter.onlyFailing) {
        parts << QStringLiteral("result = ?");
        where.values << QString::fromLatin1(ResultText(SpliceResult::Fail));
    }
    if (!filter.notPlacedIn.isEmpty()) {
        // Of a day the job placed records on (the record's own time, else
        // when it was placed), and held by no job: looked up by record key
        // through job_placements' key (job_id, record_key), a job at a time.
        parts << QStringLiteral(
            "recorded_at_ms / 86400000 IN (SELECT DISTINCT COALESCE(p.record_time_ms, p.placed_at_ms) / 86400000 "
            "FROM job_placements p JOIN jobs j ON j.id = p.job_id WHERE j.name = ?) "
            "AND NOT EXISTS (SELECT 1 FROM job_placements h WHERE h.job_id IN (SELECT id FROM jobs) "
            "AND h.record_key = records.record_key)");
        where.values << filter.notPlacedIn;
    }
    if (!parts.isEmpty())
        where.sql = QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
    return where;
}

// A sortable column is a number column and a text column, at most one of
// them set: "num ASC NULLS LAST, text ASC NULLS LAST" puts numbers first by
// value, then texts, then blank cells (both NULL). Texts compare by code
// point on both back ends ("C" collation on the server), as the table does.
// The file name in the list's order breaks ties, the id any that remain.
struct TOrder
{
    QString sql;
    QVariantList values;
};

TOrder OrderBy(const TReportSort &sort, bool sqlite)
{
    const bool up = sort.order == Qt::AscendingOrder;
    const QString nulls = up ? QStringLiteral(" ASC NULLS LAST") : QStringLiteral(" DESC NULLS FIRST");
    const QString plain = up ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    const QString text = sqlite ? QString() : QStringLiteral(" COLLATE \"C\"");
    TOrder order;
    QStringList terms;
    const int c = sort.column;
    if (c == ReportColumn::File) {
        terms << QStringLiteral("file_num") + nulls << QStringLiteral("file_text") + text + nulls;
    } else if (c == ReportColumn::DateTime) {
        terms << QStringLiteral("recorded_at_ms") + nulls << QStringLiteral("datetime_text") + text + nulls;
    } else if (ReportColumn::IsParam(c)) {
        const int param = c - ReportColumn::FirstParam;
        terms << ArchiveNumberColumn(param) + nulls << ArchiveTextColumn(param) + text + nulls;
    } else if (c == ReportColumn::Result) {
        terms << QStringLiteral("CASE WHEN result = ? THEN 0 WHEN result = ? THEN 2 ELSE 1 END") + plain;
        order.values << QString::fromLatin1(ResultText(SpliceResult::Fail))
                     << QString::fromLatin1(ResultText(SpliceResult::Pass));
    }
    terms << QStringLiteral("file_order") + plain << QStringLiteral("file_name") + plain << QStringLiteral("id") + plain;
    order.sql = QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    return order;
}

} // namespace

qint64 TArchive::Count(const TReportFilter &filter)
{
    const TWhere where = BuildWhere(filter);
    return m_connection.Scalar(QStringLiteral("SELECT COUNT(*) FROM records") + where.sql, where.values).toLongLong();
}

QList<TArchiveRow> TArchive::Page(const TReportFilter &filter, const TReportSort &sort, qint64 offset, int limit)
{
    // The page's ids first, from `records` alone; then their fields.
    const TWhere where = BuildWhere(filter);
    const TOrder order = OrderBy(sort, m_connection.IsSqlite());
    QVariantList values = where.values;
    values += order.values;
    values << qlonglong(qMax(0, limit)) << qMax<qint64>(0, offset);
    QSqlQuery ids = m_connection.Exec(
        QStringLiteral("SELECT id FROM records%1%2 LIMIT ? OFFSET ?").arg(where.sql, order.sql), values);
    QList<qint64> pageIds;
    while (ids.next())
        pageIds.append(ids.value(0).toLongLong());
    ids.finish();

    QString columns = QStringLiteral("r.id, r.file_name, r.name, r.date_time, r.source_pc, r.source_folder, "
                                     "r.archived_at_ms, "
                                     "EXISTS (SELECT 1 FROM records o WHERE o.pair_key = r.pair_key "
                                     "AND o.id <> r.id)");
    for (int i = 0; i < kCdtParamCount; ++i)
        columns += QStringLiteral(", d.") + ArchiveParamColumn(i);

    QHash<qint64, TArchiveRow> found;
    constexpr qsizetype kIdsPerQuery = 500;
    for (qsizetype start = 0; start < pageIds.size(); start += kIdsPerQuery) {
        const QList<qint64> chunk = pageIds.mid(start, kIdsPerQuery);
        QStringList marks;
        QVariantList chunkValues;
        for (qint64 id : chunk) {
            marks << QStringLiteral("?");
            chunkValues << id;
        }
        QSqlQuery query = m_connection.Exec(
            QStringLiteral("SELECT %1 FROM records r JOIN record_data d ON d.record_id = r.id WHERE r.id IN (%2)")
                .arg(columns, marks.join(QStringLiteral(", "))),
            chunkValues);
        while (query.next()) {
            TArchiveRow row;
            row.id = query.value(0).toLongLong();
            row.fileName = query.value(1).toByteArray();
            row.record.Name = query.value(2).toByteArray();
            row.record.DateTime = query.value(3).toByteArray();
            row.sourcePc = query.value(4).toString();
            row.sourceFolder = query.value(5).toString();
            row.archivedAt = QDateTime::fromMSecsSinceEpoch(query.value(6).toLongLong(), Qt::UTC);
            row.conflict = query.value(7).toBool();
            for (int i = 0; i < kCdtParamCount; ++i)
                row.record.*CdtParams[static_cast<size_t>(i)].member = query.value(8 + i).toByteArray();
            found.insert(row.id, row);
        }
    }
    QList<TArchiveRow> rows;
    rows.reserve(pageIds.size());
    for (qint64 id : pageIds)
        if (found.contains(id))
            rows.append(found.value(id));
    return rows;
}

TArchiveSummary TArchive::Summary(const TReportFilter &filter)
{
    // One pass over the matching rows, grouped so finely that everything
    // else is arithmetic on a few hundred groups: counts per result, fiber
    // type and loss threshold, the EstimationLoss values for the mean,
    // median and histogram, the first and last time.
    const TWhere where = BuildWhere(filter);
    QSqlQuery groups = m_connection.Exec(
        QStringLiteral("SELECT result, fiber_type_key, loss_threshold_num, estimation_loss_num, COUNT(*), "
                       "MIN(recorded_at_ms), MAX(recorded_at_ms) FROM records%1 "
                       "GROUP BY result, fiber_type_key, loss_threshold_num, estimation_loss_num")
            .arg(where.sql),
        where.values);
    TArchiveSummary s;
    const QString pass = QString::fromLatin1(ResultText(SpliceResult::Pass));
    const QString fail = QString::fromLatin1(ResultText(SpliceResult::Fail));
    QMap<QString, qint64> types;
    QMap<double, qint64> thresholds;
    QMap<double, qint64> losses;
    std::optional<qint64> first, last;
    while (groups.next()) {
        const qint64 n = groups.value(4).toLongLong();
        s.count += n;
        const QString result = groups.value(0).toString();
        if (result == pass)
            s.pass += n;
        else if (result == fail)
            s.fail += n;
        types[groups.value(1).toString()] += n;
        // A number beyond a double is judged, but has no size a mean or a
        // histogram could use: left out, as the folder's summary leaves it.
        if (!groups.value(2).isNull() && std::isfinite(groups.value(2).toDouble()))
            thresholds[groups.value(2).toDouble()] += n;
        if (!groups.value(3).isNull() && std::isfinite(groups.value(3).toDouble()))
            losses[groups.value(3).toDouble()] += n;
        if (!groups.value(5).isNull()) {
            const qint64 low = groups.value(5).toLongLong();
            const qint64 high = groups.value(6).toLongLong();
            first = first ? qMin(*first, low) : low;
            last = last ? qMax(*last, high) : high;
        }
    }
    s.unknown = s.count - s.pass - s.fail;
    if (first) {
        s.first = QDateTime::fromMSecsSinceEpoch(*first, Qt::UTC);
        s.last = QDateTime::fromMSecsSinceEpoch(*last, Qt::UTC);
    }

    for (auto it = types.cbegin(); it != types.cend(); ++it)
        s.fiberTypes.append({ShownFiberType(it.key()), it.value()});
    // The most frequent first; ties keep the names' order (QMap's).
    std::stable_sort(s.fiberTypes.begin(), s.fiberTypes.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });

    s.lossThresholdKinds = thresholds.size();
    qint64 most = 0;
    for (auto it = thresholds.cbegin(); it != thresholds.cend(); ++it) {
        if (it.value() > most) { // ascending keys: a tie keeps the smaller
            most = it.value();
            s.lossThreshold = it.key();
        }
    }

    TCompensatedSum sum;
    for (auto it = losses.cbegin(); it != losses.cend(); ++it) {
        s.losses.append({it.key(), it.value()});
        s.lossCount += it.value();
        sum.Add(it.key() * static_cast<double>(it.value()));
    }
    if (s.lossCount > 0) {
        s.lossMean = sum.Sum() / static_cast<double>(s.lossCount);
        s.lossMin = s.losses.constFirst().first;
        s.lossMax = s.losses.constLast().first;
        // The middle value, or the mean of the middle two (0-based ranks).
        const qint64 low = (s.lossCount - 1) / 2;
        const qint64 high = s.lossCount / 2;
        std::optional<double> atLow, atHigh;
        qint64 seen = 0;
        for (const auto &[value, n] : s.losses) {
            if (!atLow && low < seen + n)
                atLow = value;
            if (high < seen + n) {
                atHigh = value;
                break;
            }
            seen += n;
        }
        s.lossMedian = (*atLow + *atHigh) / 2;
    }
    return s;
}

QStringList TArchive::FiberTypes()
{
    QSqlQuery query = m_connection.Exec(QStringLiteral("SELECT DISTINCT fiber_type_key FROM records"));
    QStringList keys;
    while (query.next())
        keys << query.value(0).toString();
    query.finish();
    QStringList types;
    for (const QString &key : keys)
        types << ShownFiberType(key);
    types.sort();
    return types;
}

QString TArchive::ShownFiberType(const QString &key)
{
    // Only a long fiber type has a key other than itself.
    if (key == FiberTypeKey(key))
        return key;
    return m_connection
        .Scalar(QStringLiteral("SELECT fiber_type_shown FROM records WHERE fiber_type_key = ? LIMIT 1"), {key})
        .toString();
}

namespace {

int Clamped(qint64 value)
{
    return static_cast<int>(qMin<qint64>(value, std::numeric_limits<int>::max()));
}

} // namespace

TReportSummary ReportSummaryOf(const TArchiveSummary &s)
{
    TReportSummary r;
    r.count = Clamped(s.count);
    r.pass = Clamped(s.pass);
    r.fail = Clamped(s.fail);
    r.unknown = Clamped(s.unknown);
    r.lossCount = Clamped(s.lossCount);
    r.lossMean = s.lossMean;
    r.lossMedian = s.lossMedian;
    r.lossMin = s.lossMin;
    r.lossMax = s.lossMax;
    for (const auto &[type, n] : s.fiberTypes)
        r.fiberTypes.append({type, Clamped(n)});
    r.lossThreshold = s.lossThreshold;
    r.lossThresholdKinds = Clamped(s.lossThresholdKinds);
    r.first = s.first;
    r.last = s.last;
    return r;
}

QVector<int> HistogramCountsOf(const TArchiveSummary &summary, const THistogramBins &bins)
{
    QVector<int> counts(qMax(1, bins.count), 0);
    for (const auto &[value, n] : summary.losses) {
        int &bin = counts[qBound(0, bins.BinOf(value), counts.size() - 1)];
        bin = Clamped(bin + n);
    }
    return counts;
}

QString ArchiveConflictNote()
{
    return QStringLiteral("Conflict: the archive also holds a record of this name and date-time with other contents");
}

TReportRow ReportRowOf(const TArchiveRow &row)
{
    return TReportRow::FromRecord(row.fileName, row.record, row.conflict ? ArchiveConflictNote() : QString());
}

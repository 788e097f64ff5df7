// The records table's questions, answered by the database: only the rows of
// one page and a few sums ever leave it, so a million records stay quick.
#include "Archive.h"

#include "ArchiveSchema.h"

#include <QHash>
#include <QSqlQuery>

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

TWhere BuildWhere(const TArchiveFilter &filter)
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
        parts << QStringLiteral("fiber_type_shown = ?");
        where.values << filter.fiberType;
    }
    if (filter.onlyFailing) {
        parts << QStringLiteral("result = ?");
        where.values << QString::fromLatin1(ResultText(SpliceResult::Fail));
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

TOrder OrderBy(const TArchiveSort &sort, bool sqlite)
{
    const bool up = sort.order == Qt::AscendingOrder;
    const QString nulls = up ? QStringLiteral(" ASC NULLS LAST") : QStringLiteral(" DESC NULLS FIRST");
    const QString plain = up ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    const QString text = sqlite ? QString() : QStringLiteral(" COLLATE \"C\"");
    TOrder order;
    QStringList terms;
    const int c = sort.column;
    if (c == kArchiveColumnFile) {
        terms << QStringLiteral("file_num") + nulls << QStringLiteral("file_text") + text + nulls;
    } else if (c == kArchiveColumnDateTime) {
        terms << QStringLiteral("recorded_at_ms") + nulls << QStringLiteral("datetime_text") + text + nulls;
    } else if (c >= kArchiveColumnFirstParam && c < kArchiveColumnResult) {
        const int param = c - kArchiveColumnFirstParam;
        terms << ArchiveNumberColumn(param) + nulls << ArchiveTextColumn(param) + text + nulls;
    } else if (c == kArchiveColumnResult) {
        terms << QStringLiteral("CASE WHEN result = ? THEN 0 WHEN result = ? THEN 2 ELSE 1 END") + plain;
        order.values << QString::fromLatin1(ResultText(SpliceResult::Fail))
                     << QString::fromLatin1(ResultText(SpliceResult::Pass));
    }
    terms << QStringLiteral("file_order") + plain << QStringLiteral("file_name") + plain << QStringLiteral("id") + plain;
    order.sql = QStringLiteral(" ORDER BY ") + terms.join(QStringLiteral(", "));
    return order;
}

std::optional<QDateTime> TimeOf(const QVariant &ms)
{
    if (ms.isNull())
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

} // namespace

qint64 TArchive::Count(const TArchiveFilter &filter)
{
    const TWhere where = BuildWhere(filter);
    return m_connection.Scalar(QStringLiteral("SELECT COUNT(*) FROM records") + where.sql, where.values).toLongLong();
}

QList<TArchiveRow> TArchive::Page(const TArchiveFilter &filter, const TArchiveSort &sort, qint64 offset, int limit)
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
                                     "EXISTS (SELECT 1 FROM records o WHERE o.name = r.name "
                                     "AND o.date_time = r.date_time AND o.id <> r.id)");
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

TArchiveSummary TArchive::Summary(const TArchiveFilter &filter)
{
    const TWhere where = BuildWhere(filter);
    TArchiveSummary s;
    QVariantList totalsValues{QString::fromLatin1(ResultText(SpliceResult::Pass)),
                              QString::fromLatin1(ResultText(SpliceResult::Fail))};
    totalsValues += where.values;
    QSqlQuery totals = m_connection.Exec(
        QStringLiteral("SELECT COUNT(*), SUM(CASE WHEN result = ? THEN 1 ELSE 0 END), "
                       "SUM(CASE WHEN result = ? THEN 1 ELSE 0 END), COUNT(estimation_loss_num), "
                       "AVG(estimation_loss_num), MIN(estimation_loss_num), MAX(estimation_loss_num), "
                       "MIN(recorded_at_ms), MAX(recorded_at_ms), COUNT(DISTINCT loss_threshold_num) FROM records%1")
            .arg(where.sql),
        totalsValues);
    if (totals.next()) {
        s.count = totals.value(0).toLongLong();
        s.pass = totals.value(1).toLongLong();
        s.fail = totals.value(2).toLongLong();
        s.unknown = s.count - s.pass - s.fail;
        s.lossCount = totals.value(3).toLongLong();
        s.lossMean = totals.value(4).toDouble();
        s.lossMin = totals.value(5).toDouble();
        s.lossMax = totals.value(6).toDouble();
        s.first = TimeOf(totals.value(7));
        s.last = TimeOf(totals.value(8));
        s.lossThresholdKinds = totals.value(9).toLongLong();
    }
    totals.finish();

    if (s.lossCount > 0) {
        // The middle value, or the mean of the middle two.
        const TWhere withLoss = where.And(QStringLiteral("estimation_loss_num IS NOT NULL"));
        QVariantList values = withLoss.values;
        values << qlonglong(2 - s.lossCount % 2) << qlonglong((s.lossCount - 1) / 2);
        QSqlQuery middle = m_connection.Exec(
            QStringLiteral("SELECT estimation_loss_num FROM records%1 ORDER BY estimation_loss_num LIMIT ? OFFSET ?")
                .arg(withLoss.sql),
            values);
        double sum = 0;
        int n = 0;
        while (middle.next()) {
            sum += middle.value(0).toDouble();
            ++n;
        }
        if (n > 0)
            s.lossMedian = sum / n;
    }

    QSqlQuery types = m_connection.Exec(QStringLiteral("SELECT fiber_type_shown, COUNT(*) FROM records%1 "
                                                       "GROUP BY fiber_type_shown ORDER BY COUNT(*) DESC, "
                                                       "fiber_type_shown%2")
                                            .arg(where.sql, m_connection.IsSqlite() ? QString()
                                                                                    : QStringLiteral(" COLLATE \"C\"")),
                                        where.values);
    while (types.next())
        s.fiberTypes.append({types.value(0).toString(), types.value(1).toLongLong()});
    types.finish();

    const TWhere withThreshold = where.And(QStringLiteral("loss_threshold_num IS NOT NULL"));
    QSqlQuery common = m_connection.Exec(QStringLiteral("SELECT loss_threshold_num, COUNT(*) FROM records%1 "
                                                        "GROUP BY loss_threshold_num "
                                                        "ORDER BY COUNT(*) DESC, loss_threshold_num LIMIT 1")
                                             .arg(withThreshold.sql),
                                         withThreshold.values);
    if (common.next())
        s.lossThreshold = common.value(0).toDouble();
    return s;
}

QList<QPair<double, qint64>> TArchive::LossValues(const TArchiveFilter &filter)
{
    const TWhere withLoss = BuildWhere(filter).And(QStringLiteral("estimation_loss_num IS NOT NULL"));
    QSqlQuery query = m_connection.Exec(QStringLiteral("SELECT estimation_loss_num, COUNT(*) FROM records%1 "
                                                       "GROUP BY estimation_loss_num ORDER BY estimation_loss_num")
                                            .arg(withLoss.sql),
                                        withLoss.values);
    QList<QPair<double, qint64>> values;
    while (query.next())
        values.append({query.value(0).toDouble(), query.value(1).toLongLong()});
    return values;
}

QStringList TArchive::FiberTypes()
{
    QSqlQuery query = m_connection.Exec(
        QStringLiteral("SELECT DISTINCT fiber_type_shown FROM records ORDER BY fiber_type_shown"));
    QStringList types;
    while (query.next())
        types << query.value(0).toString();
    return types;
}

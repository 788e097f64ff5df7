/*
 * Finds the archived record behind each row of the records table and returns the references in the
 * order of the rows. One prepared query is run again for each file name, and its candidates are
 * compared with the row field by field.
 */
#include "ArchivedRecordRefs.h"

#include "ArchiveSchema.h"
#include "UAddrDef.h"

#include <QSqlQuery>

QList<TJobRecordRef> ArchivedRecordRefs(TArchiveConnection &c, const QList<TReportRow> &rows)
{
    QStringList params;
    for (int i = 0; i < kCdtParamCount; ++i)
        params << QStringLiteral("d.") + ArchiveParamColumn(i);
    QSqlQuery query = c.Prepare(QStringLiteral("SELECT r.record_key, r.name, r.date_time, %1 FROM records r "
                                               "JOIN record_data d ON d.record_id = r.id WHERE r.file_name = ? "
                                               "ORDER BY r.id")
                                    .arg(params.join(QStringLiteral(", "))));
    QList<TJobRecordRef> refs;
    for (const TReportRow &row : rows) {
        const QByteArray fileName = row.Key();
        c.Run(query, {fileName});
        std::optional<TJobRecordRef> found;
        while (query.next()) {
            TJobRecordRef ref{query.value(0).toByteArray(), query.value(1).toByteArray(), query.value(2).toByteArray(),
                              fileName};
            bool same = true;
            for (int i = 0; i < kCdtParamCount && same; ++i)
                same = query.value(3 + i).toByteArray() == row.CellView(ReportColumn::OfParam(i));
            // The first candidate is kept as a fallback and an exact match replaces it. With ids 4
            // and 9 where only 9 has the row's fields, 4 is held first and 9 returned; if neither
            // matched, 4 would be.
            if (!found || same)
                found = ref;
            if (same)
                break;
        }
        query.finish();
        if (!found)
            throw EAppError(QStringLiteral("The record %1 is not in %2.").arg(ShowText(fileName), c.Where()));
        refs.append(*found);
    }
    return refs;
}

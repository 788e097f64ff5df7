/*
 * Maps column numbers to titles and record fields to columns, both through the CdtParams table.
 */
#include "ReportColumns.h"

QString ColumnTitle(int column)
{
    if (column == ReportColumn::File)
        return QStringLiteral("File");
    if (column == ReportColumn::DateTime)
        return QStringLiteral("Datetime");
    if (ReportColumn::IsParam(column))
        return QString::fromLatin1(CdtParams[column - ReportColumn::FirstParam].field);
    if (column == ReportColumn::Result)
        return QStringLiteral("Result");
    if (column == ReportColumn::Note)
        return QStringLiteral("Note");
    return {};
}

int ColumnOf(QByteArray TCdtInfo::*member)
{
    for (int i = 0; i < kCdtParamCount; ++i)
        if (CdtParams[i].member == member)
            return ReportColumn::OfParam(i);
    // A member not in the table gets -1, for which TReportRow::CellView gives an empty view.
    return -1;
}

#pragma once
// What our workbooks (the records report and the as-built splice matrix)
// share of their look: a header row in bold on grey, a sheet's title, bold.
#include <QByteArray>

#include <xlsxwriter.h>

struct TXlsxCommonFormats
{
    lxw_format *header = nullptr;
    lxw_format *title = nullptr;
    lxw_format *bold = nullptr;
};

TXlsxCommonFormats AddCommonFormats(lxw_workbook *book);

// The number format that shows a number with these decimals: "0", "0.00".
QByteArray DecimalsPattern(int decimals);

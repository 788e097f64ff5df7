/*
 * Adds the header, title and bold formats to a workbook, which owns them from then on, and builds
 * the pattern that fixes a number cell's decimals.
 */
#include "XlsxFormats.h"

TXlsxCommonFormats AddCommonFormats(lxw_workbook *book)
{
    TXlsxCommonFormats f;
    f.header = workbook_add_format(book);
    format_set_bold(f.header);
    format_set_bg_color(f.header, 0xE0E0E0);
    format_set_bottom(f.header, LXW_BORDER_THIN);
    format_set_text_wrap(f.header);
    format_set_align(f.header, LXW_ALIGN_VERTICAL_TOP);
    f.title = workbook_add_format(book);
    format_set_bold(f.title);
    format_set_font_size(f.title, 14);
    f.bold = workbook_add_format(book);
    format_set_bold(f.bold);
    return f;
}

QByteArray DecimalsPattern(int decimals)
{
    // Three decimals give "0." plus "000"; zero or less gives plain "0", with no trailing point.
    return decimals <= 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
}

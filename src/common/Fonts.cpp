/*
 * Builds fonts sized in pixels and registers substitutes for two Chinese font families.
 */
#include "Fonts.h"

#include <QStringList>

QFont PixelFont(const QString &family, int pixels, bool bold)
{
    QFont font(family);
    // Pixels, not points, keep the height independent of the screen's DPI.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void RegisterFontFallbacks()
{
    // Substitutes are tried in list order.
    QFont::insertSubstitutions(QStringLiteral("新宋体"),
                               {QStringLiteral("NSimSun"), QStringLiteral("SimSun"), QStringLiteral("宋体"),
                                QStringLiteral("WenQuanYi Micro Hei")});
    QFont::insertSubstitutions(QStringLiteral("黑体"),
                               {QStringLiteral("SimHei"), QStringLiteral("WenQuanYi Micro Hei")});
}

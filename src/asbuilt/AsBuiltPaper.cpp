/*
 * Converts the choice of A4 or A3 to and from its text, builds the landscape page for it, and
 * keeps it in the settings.
 */
#include "AsBuiltPaper.h"

#include "UAddrDef.h"

#include <QPageSize>

QString AsBuiltPaperText(AsBuiltPaper paper)
{
    return paper == AsBuiltPaper::A3 ? QStringLiteral("a3") : QStringLiteral("a4");
}

std::optional<AsBuiltPaper> AsBuiltPaperOf(const QString &text)
{
    // Spaces around it and capitals do not matter: " A3 " is read as A3. Any other text, an empty
    // one included, gives no value, which ReadAsBuiltPaper turns into A4.
    const QString key = text.trimmed().toLower();
    for (AsBuiltPaper paper : {AsBuiltPaper::A4, AsBuiltPaper::A3})
        if (key == AsBuiltPaperText(paper))
            return paper;
    return std::nullopt;
}

QPageLayout AsBuiltPaperLayout(AsBuiltPaper paper)
{
    return QPageLayout(QPageSize(paper == AsBuiltPaper::A3 ? QPageSize::A3 : QPageSize::A4), QPageLayout::Landscape,
                       QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

AsBuiltPaper ReadAsBuiltPaper()
{
    // A bad value never stops an export: it is printed on A4, as before
    // there was a choice.
    return AsBuiltPaperOf(ReadIniStr(AsBuiltKeys::Section, AsBuiltKeys::Paper)).value_or(AsBuiltPaper::A4);
}

void WriteAsBuiltPaper(AsBuiltPaper paper)
{
    WriteIniStr(AsBuiltKeys::Section, AsBuiltKeys::Paper, AsBuiltPaperText(paper));
}

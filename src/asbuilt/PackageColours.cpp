/*
 * Looks up a cable's definition and a colour's fill by name, with a usable default for names not
 * found, so that callers need no check.
 */
#include "PackageColours.h"

#include <QHash>

TJobCable CableOf(const TJobDefinition &job, const QString &name)
{
    for (const TJobCable &cable : job.cables)
        if (cable.name == name)
            return cable;
    // Returned by value with only the name set; the other members keep the defaults of TJobCable.
    TJobCable cable;
    cable.name = name;
    return cable;
}

QColor PackageColour(const QString &name)
{
    // Built at the first call and shared by later ones. Keys must be lower case, because the name
    // is lowered before the lookup: "Slate" finds "slate".
    static const QHash<QString, QColor> colours{
        {QStringLiteral("blue"), QColor(0x1F, 0x5F, 0xD0)},   {QStringLiteral("orange"), QColor(0xF2, 0x8C, 0x28)},
        {QStringLiteral("green"), QColor(0x2E, 0x9E, 0x40)},  {QStringLiteral("brown"), QColor(0x8B, 0x5A, 0x2B)},
        {QStringLiteral("slate"), QColor(0x70, 0x80, 0x90)},  {QStringLiteral("white"), QColor(0xFF, 0xFF, 0xFF)},
        {QStringLiteral("red"), QColor(0xD6, 0x28, 0x28)},    {QStringLiteral("black"), QColor(0x10, 0x10, 0x10)},
        {QStringLiteral("yellow"), QColor(0xF5, 0xD9, 0x1A)}, {QStringLiteral("violet"), QColor(0x8A, 0x3F, 0xC2)},
        {QStringLiteral("rose"), QColor(0xF4, 0xA6, 0xB8)},   {QStringLiteral("aqua"), QColor(0x3F, 0xD0, 0xD4)},
        {QStringLiteral("grey"), QColor(0x9A, 0x9A, 0x9A)},   {QStringLiteral("turquoise"), QColor(0x2F, 0xB8, 0xAC)},
        {QStringLiteral("pink"), QColor(0xF7, 0x9E, 0xC8)}};
    return colours.value(name.toLower(), QColor(0xDD, 0xDD, 0xDD));
}

/*
 * Finds characters that would spoil a name or a one-line message, and writes such characters
 * visibly. The name check and the quoting share the same three character tests, so they agree on
 * what is unfit.
 */
#include "JobNames.h"

#include <QList>

namespace {

constexpr int kQuotedChars = 40;

bool IsDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F
        || c == 0x061C;
}

bool IsLineBreak(char32_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool IsControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

QString CodeText(char32_t c)
{
    // Padded to at least four digits: a tab gives U+0009.
    return QStringLiteral("U+") + QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0');
}

} // namespace

bool IsNameControl(char32_t c)
{
    return IsControl(c) || IsLineBreak(c) || IsDirectionControl(c);
}

QString JobNameCharacterFault(const QString &name)
{
    // Goes by whole code points, so a surrogate pair is tested as one character.
    for (const uint c : name.toUcs4()) {
        // Tested before IsControl, which also matches a newline and would report it as a mere
        // control character.
        if (IsLineBreak(c))
            return QStringLiteral("holds a line break");
        if (IsControl(c))
            return QStringLiteral("holds the control character %1").arg(CodeText(c));
        if (IsDirectionControl(c))
            return QStringLiteral("holds the direction control %1").arg(CodeText(c));
    }
    return {};
}

QString ShortQuote(const QString &text)
{
    // Bounded by what is shown: a control character takes eight.
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (out.size() >= kQuotedChars)
            return out + QStringLiteral("...");
        const QChar c = text.at(i);
        // Both halves are added in one step, so the length check cannot cut between them.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (IsNameControl(c.unicode())) {
            out += QLatin1Char('<') + CodeText(c.unicode()) + QLatin1Char('>');
        } else {
            out += c;
        }
    }
    return out;
}

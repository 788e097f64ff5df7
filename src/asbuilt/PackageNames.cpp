#include "PackageNames.h"

#include "JobNames.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace {

// File systems take 255 bytes a name; UTF-8 takes up to 4 a character, and
// a clash's " (12)" needs room too.
constexpr int kMaxNameChars = 60;
constexpr int kMaxSheetChars = 31;

bool IsReservedOnWindows(const QString &stem)
{
    static const QRegularExpression reserved(QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9]|LPT[0-9])$"),
                                             QRegularExpression::CaseInsensitiveOption);
    return reserved.match(stem).hasMatch();
}

// At most maxChars UTF-16 units of `text`, cut between whole characters as
// a reader sees them (graphemes): never half a surrogate pair (a workbook
// with one cannot be written), nor an emoji without its modifier.
QString CutWhole(const QString &text, int maxChars)
{
    if (text.size() <= maxChars)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(maxChars);
    if (!graphemes.isAtBoundary())
        graphemes.toPreviousBoundary();
    qsizetype end = qMax<qsizetype>(0, graphemes.position());
    // A grapheme longer than the whole name is still cut between whole
    // code points.
    if (end == 0) {
        end = maxChars;
        if (text.at(end - 1).isHighSurrogate())
            --end;
    }
    return text.left(end);
}

QString Cleaned(const QString &name, const QString &refused, int maxChars)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        out += (IsNameControl(c.unicode()) || refused.contains(c)) ? QChar(u'_') : c;
    out = out.trimmed();
    while (out.endsWith(u'.') || out.startsWith(u'.'))
        out = (out.endsWith(u'.') ? out.chopped(1) : out.mid(1)).trimmed();
    if (out.size() > maxChars)
        out = CutWhole(out, maxChars).trimmed();
    return out;
}

QString Numbered(const QString &stem, int n, const QString &suffix)
{
    return QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(suffix);
}

} // namespace

QString SafeFileName(const QString &name, const QString &suffix)
{
    QString stem = Cleaned(name, QStringLiteral("/\\:*?\"<>|"), kMaxNameChars);
    if (stem.isEmpty() || IsReservedOnWindows(stem))
        stem.prepend(u'_');
    return stem + suffix;
}

void TUniqueNames::Reserve(const QString &name)
{
    m_taken.insert(name.toCaseFolded());
}

QString TUniqueNames::Take(const QString &name, const QString &suffix)
{
    const QString safe = SafeFileName(name, suffix);
    QString taken = safe;
    const QString stem = safe.chopped(suffix.size());
    for (int n = 2; m_taken.contains(taken.toCaseFolded()); ++n)
        taken = Numbered(stem, n, suffix);
    m_taken.insert(taken.toCaseFolded());
    return taken;
}

void TSheetNames::Reserve(const QString &name)
{
    m_taken.insert(name.toCaseFolded());
}

QString TSheetNames::Take(const QString &closure)
{
    QString name = Cleaned(closure, QStringLiteral("[]:*?/\\"), kMaxSheetChars);
    while (name.startsWith(u'\'') || name.endsWith(u'\''))
        name = (name.startsWith(u'\'') ? name.mid(1) : name.chopped(1)).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("Closure");
    QString taken = name;
    for (int n = 2; m_taken.contains(taken.toCaseFolded()); ++n) {
        const QString tail = QStringLiteral(" (%1)").arg(n);
        taken = CutWhole(name, kMaxSheetChars - static_cast<int>(tail.size())).trimmed() + tail;
    }
    m_taken.insert(taken.toCaseFolded());
    return taken;
}

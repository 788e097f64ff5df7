/*
 * Builds the small pieces the pages are put together from: addresses, links, table rows and cells,
 * coloured marks, bars and figures as text. Plain text handed to the HTML builders is escaped
 * here, so callers pass it raw; escaping it beforehand would show the escapes. Addresses have only
 * their values encoded and are escaped as a whole once they enter an attribute. No state is kept
 * between calls, and only LiveAttribute reads the archive.
 */
#include "WebPageParts.h"

#include "WebChanges.h"
#include "WebHtml.h"

#include <QColor>

// Built by joining, not by QString::arg: a percent-encoded value ("%3C")
// would read as a place marker of a later arg.
QString JobUrl(const QString &job)
{
    return QStringLiteral("/job?job=") + UrlValue(job);
}

QString ClosureUrl(const QString &job, const QString &closure)
{
    return QStringLiteral("/closure?job=") + UrlValue(job) + QStringLiteral("&closure=") + UrlValue(closure);
}

QString PositionUrl(const QString &job, const TJobPosition &position)
{
    return QStringLiteral("/position?job=") + UrlValue(job) + QStringLiteral("&closure=") + UrlValue(position.closure)
           + QStringLiteral("&tray=") + QString::number(position.tray) + QStringLiteral("&slot=")
           + QString::number(position.slot);
}

QString PhotoUrl(const QString &job, qint64 id, bool thumbnail)
{
    return QStringLiteral("/photo?job=") + UrlValue(job) + QStringLiteral("&id=") + QString::number(id)
           + (thumbnail ? QStringLiteral("&thumb=1") : QString());
}

QString LinkHtml(const QString &url, const QString &text)
{
    // One arg call for both, so that an encoded value in the address is not taken for the marker
    // of the text.
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(HtmlText(url), HtmlText(text));
}

// The table goes in as it is: its cells must have been escaped already, as CellHtml and
// HeaderRowHtml do.
QString ScrollingHtml(const QString &tableHtml)
{
    return QStringLiteral("<div class=\"scroll\">%1</div>").arg(tableHtml);
}

QString HeaderRowHtml(const QStringList &titles)
{
    QString row = QStringLiteral("<tr>");
    for (const QString &title : titles)
        row += QStringLiteral("<th>%1</th>").arg(HtmlText(title));
    return row + QStringLiteral("</tr>");
}

QString CellHtml(const QString &text, const QString &cssClass)
{
    if (cssClass.isEmpty())
        return QStringLiteral("<td>%1</td>").arg(HtmlText(text));
    return QStringLiteral("<td class=\"%1\">%2</td>").arg(HtmlText(cssClass), HtmlText(text));
}

namespace {

QString Hex(QRgb rgb)
{
    // HexRgb leaves the alpha out: 0xff2e8540 becomes "#2e8540".
    return QColor(rgb).name(QColor::HexRgb);
}

} // namespace

QString SwatchHtml(const TColourSwatch &swatch)
{
    if (swatch.name.isEmpty())
        return QString();
    QString shape = QStringLiteral("<rect width=\"14\" height=\"14\" fill=\"%1\" stroke=\"#555\"/>").arg(Hex(swatch.fill));
    // The stripe is centred: 5 units of fill, 4 of stripe and 5 of fill make up the 14.
    if (swatch.striped)
        shape += QStringLiteral("<rect x=\"5\" width=\"4\" height=\"14\" fill=\"%1\"/>").arg(Hex(swatch.stripe));
    return QStringLiteral("<svg class=\"swatch\" width=\"14\" height=\"14\" viewBox=\"0 0 14 14\" aria-hidden=\"true\">"
                          "%1</svg> %2")
        .arg(shape, HtmlText(swatch.name));
}

QString StatusHtml(PositionStatus status)
{
    return QStringLiteral("<svg class=\"dot\" width=\"12\" height=\"12\" viewBox=\"0 0 12 12\" aria-hidden=\"true\">"
                          "<circle cx=\"6\" cy=\"6\" r=\"5\" fill=\"%1\" stroke=\"#555\"/></svg> %2")
        .arg(Hex(StatusColour(status)), HtmlText(PositionStatusText(status)));
}

QString BarHtml(double share, const QString &text)
{
    // The drawing is 100 units wide, so a percentage serves as the width: 0.256 gives 25.6. A
    // share above 1 is held at the full bar.
    const double width = 100.0 * qBound(0.0, share, 1.0);
    return QStringLiteral("<svg class=\"bar\" viewBox=\"0 0 100 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\">"
                          "<rect width=\"100\" height=\"10\" fill=\"#e3e6ea\"/>"
                          "<rect width=\"%1\" height=\"10\" fill=\"#2e8540\"/></svg> %2")
        .arg(QString::number(width, 'f', 1), HtmlText(text));
}

QString DbText(const std::optional<double> &db)
{
    // A missing value stays distinct from a measured zero, which reads "0.000 dB".
    return db ? QStringLiteral("%1 dB").arg(*db, 0, 'f', 3) : QStringLiteral("-");
}

QString PercentText(double share)
{
    // Takes a share, not a percentage: 0.256 reads "25.6 %". Unlike in BarHtml, a share above 1 is
    // shown as it is.
    return QStringLiteral("%1 %").arg(100.0 * share, 0, 'f', 1);
}

QString CountsText(const TStatusCounts &counts)
{
    QStringList parts;
    // Needs the values of PositionStatus to run from 0 without gaps; their order is the order of
    // the text.
    for (int i = 0; i < kPositionStatusCount; ++i) {
        const auto status = static_cast<PositionStatus>(i);
        if (counts.Of(status) > 0)
            parts << QStringLiteral("%1 %2").arg(counts.Of(status)).arg(PositionStatusText(status));
    }
    return parts.isEmpty() ? QStringLiteral("no positions") : parts.join(QStringLiteral(", "));
}

QString AcceptanceClass(const TClosureAcceptance &acceptance)
{
    if (!acceptance.last)
        return QStringLiteral("open");
    // Asked before the verdict, so a reopened closure no longer shows the class of its last
    // acceptance. Zero stands for not reopened.
    if (acceptance.reopenedAtMs != 0)
        return QStringLiteral("reopened");
    return VerdictWord(acceptance.last->verdict);
}

// Gives a whole attribute, to be put into a tag unescaped. The cursor marks the job's state at the
// moment of this call, from which the address asks for changes.
QString LiveAttribute(TWebContext &context, const QString &job)
{
    const qint64 cursor = JobChangeCursor(context.archive, job);
    const QString url = QStringLiteral("/changes?job=") + UrlValue(job) + QStringLiteral("&since=")
                        + QString::number(cursor);
    return QStringLiteral("data-live=\"%1\"").arg(HtmlText(url));
}

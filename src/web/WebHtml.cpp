/*
 * Assembles pages as strings and returns them as UTF-8 bytes. Titles, the user name and the form
 * token are escaped here, but main parts and their attributes go in as they come, so the caller
 * must have escaped them. WebPageHtml puts CsrfField's hidden input into its sign-out form;
 * WebPlainPageHtml takes no context and so needs neither user nor token.
 */
#include "WebHtml.h"

#include <QUrl>

QString HtmlText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    // One pass over the input, so the & of a new reference is not escaped again. Text escaped
    // twice does change: "<" becomes "&lt;", then "&amp;lt;".
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString UrlValue(const QString &value)
{
    // The encoded form is pure ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QString CsrfField(const TWebContext &context)
{
    return QStringLiteral("<input type=\"hidden\" name=\"csrf\" value=\"%1\">")
        .arg(HtmlText(QString::fromLatin1(context.csrfToken)));
}

QByteArray WebPageHtml(const TWebContext &context, const QString &title, const QString &mainHtml,
                       const QString &mainAttributes, bool mainOnly)
{
    if (mainOnly)
        return mainHtml.toUtf8();
    QString user;
    // A user name wins over readOnly; with neither, the bar holds only the Jobs link.
    if (!context.user.isEmpty())
        user = QStringLiteral("<span class=\"user\">%1</span>"
                              "<form method=\"post\" action=\"/signout\" class=\"signout\">%2"
                              "<button type=\"submit\">Sign out</button></form>")
                   .arg(HtmlText(context.user), CsrfField(context));
    else if (context.readOnly)
        user = QStringLiteral("<span class=\"user\">read-only</span>");
    // One arg call fills all four places at once, so a "%1" inside a title or the main part stays
    // as text.
    const QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>%1</title><link rel=\"stylesheet\" href=\"/static/style.css\">"
        "<script src=\"/static/live.js\" defer></script></head>\n<body>"
        "<header><a href=\"/\" class=\"home\">Jobs</a>%2</header>\n"
        "<main id=\"content\"%3>%4</main>\n</body></html>\n")
                             .arg(HtmlText(title), user,
                                  mainAttributes.isEmpty() ? QString() : QStringLiteral(" ") + mainAttributes,
                                  mainHtml);
    return html.toUtf8();
}

QByteArray WebPlainPageHtml(const QString &title, const QString &mainHtml)
{
    const QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>%1</title><link rel=\"stylesheet\" href=\"/static/style.css\"></head>\n<body>"
        "<header><a href=\"/\" class=\"home\">Jobs</a></header>\n"
        "<main id=\"content\">%2</main>\n</body></html>\n")
                             .arg(HtmlText(title), mainHtml);
    return html.toUtf8();
}

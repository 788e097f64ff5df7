/*
 * Builds the sign-in form and decides where a sign-in may lead: the page puts the target in a
 * hidden field only after SignInTarget has passed it, and escapes the texts it is given.
 */
#include "WebSignIn.h"

#include "WebHtml.h"

QByteArray SignInPageHtml(const QString &message, const QString &user, const QString &next)
{
    QString html = QStringLiteral("<h1>Sign in</h1>\n");
    if (!message.isEmpty())
        html += QStringLiteral("<p class=\"message\" role=\"alert\">%1</p>\n").arg(HtmlText(message));
    // Both values go in with one arg call, so a user name holding "%1" stays as typed.
    html += QStringLiteral("<form id=\"signin\" method=\"post\" action=\"/signin\">"
                           "<input type=\"hidden\" name=\"next\" value=\"%1\">"
                           "<label>User <input name=\"user\" autocomplete=\"username\" required value=\"%2\"></label>"
                           "<label>Password <input name=\"password\" type=\"password\" "
                           "autocomplete=\"current-password\" required></label>"
                           "<button type=\"submit\">Sign in</button></form>\n")
                .arg(HtmlText(SignInTarget(next)), HtmlText(user));
    return WebPlainPageHtml(QStringLiteral("Sign in"), html);
}

// An empty `next` or one without a leading slash, such as "closure?job=J", also becomes "/". Line
// breaks are refused because they could split a header that carries the path.
QString SignInTarget(const QString &next)
{
    // "//host/..." and "/\host" are other sites to a browser.
    if (!next.startsWith(QLatin1Char('/')) || next.startsWith(QLatin1String("//"))
        || next.startsWith(QLatin1String("/\\")) || next.contains(QLatin1Char('\r')) || next.contains(QLatin1Char('\n')))
        return QStringLiteral("/");
    return next;
}

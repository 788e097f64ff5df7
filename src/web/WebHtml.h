#pragma once
// HTML of the web view, written by the server: every text from the archive
// or the request goes through HtmlText, so that a closure named
// "<script>" shows as text.
#include "WebContext.h"

#include <QByteArray>
#include <QString>

// `text` with & < > " ' as character references.
QString HtmlText(const QString &text);
// A query value, percent-encoded ("a b/c" -> "a%20b%2Fc").
QString UrlValue(const QString &value);

// A whole page: the head (style sheet, the live script), a bar with the
// signed-in user and a sign-out form, and `mainHtml` (already HTML) as
// <main id="content">. `mainAttributes` (already HTML, may be empty) go on
// the main element, e.g. data-live="/changes?job=...&since=12".
// With `mainOnly` (the request's part=main), only mainHtml: what the live
// script swaps in without reloading the page.
QByteArray WebPageHtml(const TWebContext &context, const QString &title, const QString &mainHtml,
                       const QString &mainAttributes = {}, bool mainOnly = false);
// <input type="hidden" name="csrf" value="..."> for the context's token.
QString CsrfField(const TWebContext &context);

// A page outside any session (the sign-in form, an error before or without
// one): the same head and frame as WebPageHtml, without the user's bar.
QByteArray WebPlainPageHtml(const QString &title, const QString &mainHtml);

#pragma once
// Pieces the pages of the web view share: their URLs, links, a table that
// scrolls sideways on a phone, colour swatches and bars drawn as inline SVG
// (no style attribute: the Content-Security-Policy need not allow inline
// styles), figures as people read them.
#include "ClosureAcceptance.h"
#include "JobTypes.h"
#include "JobLedger.h"
#include "SpliceMatrix.h"
#include "WebContext.h"

#include <QString>

#include <optional>

QString JobUrl(const QString &job);
QString ClosureUrl(const QString &job, const QString &closure);
QString PositionUrl(const QString &job, const TJobPosition &position);
QString PhotoUrl(const QString &job, qint64 id, bool thumbnail);

// <a href="url">text</a>; `text` is plain text.
QString LinkHtml(const QString &url, const QString &text);
// A table in a wrapper that scrolls sideways where the screen is narrow.
QString ScrollingHtml(const QString &tableHtml);
// <th>s of the plain titles, as a header row.
QString HeaderRowHtml(const QStringList &titles);
// A <td> of plain text (class when given).
QString CellHtml(const QString &text, const QString &cssClass = {});

// A colour's swatch and its name: a square, striped where the colour is.
QString SwatchHtml(const TColourSwatch &swatch);
// A status's colour as a dot, beside its word.
QString StatusHtml(PositionStatus status);
// A bar filled to `share` (0..1) with the text after it.
QString BarHtml(double share, const QString &text);

// "0.031 dB"; "-" when there is none.
QString DbText(const std::optional<double> &db);
// "12.5 %".
QString PercentText(double share);
// "12 pass, 3 fail, 85 planned" (the statuses that occur).
QString CountsText(const TStatusCounts &counts);

// "accepted", "rejected", "reopened" or "open" (never judged): the class
// the acceptance is shown with.
QString AcceptanceClass(const TClosureAcceptance &acceptance);

// data-live="/changes?job=J&since=N" for a page that follows the job: the
// live script asks that URL and redraws the page's main part when the job
// changed after the page was read.
QString LiveAttribute(TWebContext &context, const QString &job);

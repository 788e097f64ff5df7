#pragma once
// The customer's acceptance of the package's closures (ClosureAcceptance.h)
// as the package tells it: acceptance.csv, every verdict given; a line of
// package-info.txt counting the closures by their acceptance now; each
// closure's state for the cover. Acceptance is the customer's answer to a
// package, not an input to it: a rejected or re-opened closure is shown,
// but the draft rules (PackageExceptions.h) do not read it.
#include "PackageContent.h"

#include <QByteArray>
#include <QString>

inline constexpr char kAcceptanceName[] = "acceptance.csv";

// "closure,verdict,comment,who,time", then a row per verdict on a closure
// of the package, oldest first; the time in ISO 8601 UTC to the
// millisecond, as ledger.csv's. Through the CSV writer every CSV of the
// program uses.
QByteArray AcceptanceCsv(const TAsBuiltJob &job);

// Each closure's acceptance now, by its name; a closure without a verdict
// has none (its Text() is "not judged").
TClosureAcceptance ClosureAcceptanceOf(const TAsBuiltJob &job, const QString &closure);

// "acceptance: 2 closures accepted, 1 rejected, 0 re-opened, 4 not judged",
// over the package's closures, and a newline.
QByteArray AcceptanceInfoLine(const TAsBuiltJob &job);

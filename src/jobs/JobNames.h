#pragma once
// What a job's, closure's or cable's name may hold. Names are shown on
// lines of their own (`job status`), in file and sheet names and in
// reports: a line break would split a line in two, and a direction control
// (U+202E and its kin) makes a name, or a file name holding it, read
// reversed.
#include <QString>

// Empty when `name` holds only characters a name may hold; else what is
// wrong, as "holds a line break" or "holds the direction control U+202E".
QString JobNameCharacterFault(const QString &name);

// A control character, line break or direction control: none of them has a
// place in a name, a file name or a one-line message.
bool IsNameControl(char32_t c);

// `text` for an error message: at most 40 characters ("..." after a cut,
// never half a character), control and direction characters shown as
// U+XXXX, so that the message stays one short line.
QString ShortQuote(const QString &text);

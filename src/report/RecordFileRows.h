#pragma once
// Record files read as rows of the records table. Reading never changes a
// file, and a file that cannot be read still gives a row: what its name
// shows, and a note saying why the rest is missing.
#include "ReportRow.h"

#include <QByteArray>
#include <QList>

// A record file holds a few hundred bytes; anything past this is not a
// record the splicer wrote, so only this much of a file is read.
constexpr qsizetype kRecordReadLimit = 1024 * 1024;


// A record file's 26 fields (Name, DateTime, the 24 parameters) as views
// of its bytes: the same values ParseRecordText gives, without a copy of
// each line and each value, since a folder may hold 100,000 files.
TReportRow::Fields ParseRecordFields(const QByteArray &bytes);

// The row of a record file's bytes; `cut` when they are only its start, in
// which case the last, partial line is left out and the note says so.
TReportRow RowFromFileBytes(const QByteArray &fileName, const QByteArray &bytes, bool cut);

// Reads dir/fileName (dir: file system bytes ending in '/') into a row.
TReportRow ReadRecordRow(const QByteArray &dir, const QByteArray &fileName);

#pragma once
// The records of rows the records table shows from the archive, as a job
// names them. A row knows its file name and fields; records of one name and
// date-time whose bytes differ (conflicts) share a file name, and the one
// whose fields are the row's is taken.
#include "ArchiveConnection.h"
#include "JobEvent.h"
#include "ReportRow.h"

// Throws EAppError naming a row whose record the archive does not hold.
QList<TJobRecordRef> ArchivedRecordRefs(TArchiveConnection &connection, const QList<TReportRow> &rows);

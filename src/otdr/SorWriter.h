#pragma once
// Writes a trace as a SOR file in its own format version: every block whose
// bytes were kept (TSorBlockEntry::Bytes) exactly as read, the others from
// their values, the map anew, and a checksum block (added at the end when
// the trace had none) holding the checksum of what precedes it. A text
// holding a NUL byte cannot be written and throws EAppError.
#include "SorTrace.h"

#include <QString>

QByteArray WriteSor(const TSorTrace &trace);
// Whole or not at all: a failure leaves an earlier file of that name as it was.
void WriteSorFile(const QString &path, const TSorTrace &trace);

// For a trace made in memory: lists a block for every part it holds values
// for (general, supplier, fixed, events, landmarks, data points, checksum),
// in the usual order, each to be written from its values.
void ListBlocksToWrite(TSorTrace &trace);

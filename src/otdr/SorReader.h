#pragma once
// Reads a SOR file. Tolerant of what instruments write: versions 1 and 2,
// blocks in whatever order the map lists them, blocks it does not know (kept
// and skipped), bytes after a block's known fields, no checksum block, a
// checksum that does not match (reported in TSorTrace::checksum, not
// refused). Strict where a file could do harm: every size and count is
// checked against the bytes there are before it is used. A file that cannot
// be read throws ESorError naming the file, the block and the byte offset.
#include "SorTrace.h"

#include <QString>

// fileName is what the error names.
TSorTrace ReadSor(const QByteArray &bytes, const QString &fileName);
TSorTrace ReadSorFile(const QString &path);
